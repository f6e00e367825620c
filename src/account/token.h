#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace pelorin::account {

// The payload of a JSON Web Token, or nothing when the text is not one. The signature is not
// checked: that is the account service's business.
std::optional<QJsonObject> decodeTokenPayload(const QString& token);

// The token's `sub`, trimmed, when it is a non-empty text; nothing otherwise.
std::optional<QString> tokenSubject(const std::optional<QString>& token);

}  // namespace pelorin::account
