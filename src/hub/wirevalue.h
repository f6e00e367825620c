#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// Readers for values received from the hub, as the Socket.IO client delivers them: JSON objects
// as QVariantMap, arrays as QVariantList, texts, numbers (qlonglong or double), booleans, null
// (std::nullptr_t) and binary attachments (QByteArray). They never fail: anything of another type
// gives nothing.
namespace pelorin::hub::wire {

// The largest whole number a JavaScript peer can hold exactly: 2^53 - 1.
inline constexpr qint64 kMaxSafeInteger = 9007199254740991LL;

// A JSON number that is finite. Texts and booleans are not numbers.
std::optional<double> finiteNumber(const QVariant& value);
// A JSON number that is whole and within ±kMaxSafeInteger ("an integer"): 3 and 3.0 are, 3.5,
// "3", true and 2^70 are not.
std::optional<qint64> integer(const QVariant& value);
// A finite number, or a non-empty text that reads wholly as a finite decimal number (surrounding
// white space allowed; no other bases, no "Infinity").
std::optional<double> numeric(const QVariant& value);
// true/false, 1/0 and "1"/"0", "true"/"false".
std::optional<bool> flag(const QVariant& value);
// A text, the empty text included.
std::optional<QString> text(const QVariant& value);
// A text that is not empty after trimming, trimmed.
std::optional<QString> nonEmptyText(const QVariant& value);
bool isNull(const QVariant& value);
bool isObject(const QVariant& value);
bool isArray(const QVariant& value);

}  // namespace pelorin::hub::wire
