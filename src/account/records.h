#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace pelorin::account {

// One robot of the operator's roster.
struct BrontalRecord {
  QString id;
  QString name;
  QString unitClass;
  QString availability;
  QString accessBasis;
  QString accessDetail;
  QString imageUrl;
  std::optional<QString> expiresAt;

  bool operator==(const BrontalRecord&) const = default;
};

// The operator's profile: the user object the service sent, kept whole, with the normalised
// fields (`id`, `supertokens_id`, `user_id`, `name`, `username`, `email`, `avatar_url`) set on it.
struct OperatorProfile {
  QJsonObject fields;

  // The member as a text when it is a non-empty text, else nothing.
  std::optional<QString> text(const QString& key) const;
  bool operator==(const OperatorProfile&) const = default;
};

// The instant named by `text` in milliseconds since the epoch, or nothing when it does not
// parse as a date and time (ISO 8601 with or without fraction and offset, or RFC 2822).
std::optional<std::int64_t> parseInstantMs(const QString& text);

// A record is expired when it has an `expiresAt` naming an instant at or before `nowMs`.
// A missing or unparseable `expiresAt` never expires.
bool isExpired(const BrontalRecord& record, std::int64_t nowMs);

}  // namespace pelorin::account
