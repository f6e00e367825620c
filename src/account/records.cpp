/*
 * Turns an expiry text into epoch milliseconds to decide whether a record has lapsed, and reads
 * single texts out of the profile object.
 */
#include "account/records.h"

#include <QDateTime>
#include <QTimeZone>

namespace pelorin::account {

std::optional<std::int64_t> parseInstantMs(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
  if (!dt.isValid()) dt = QDateTime::fromString(t, Qt::ISODate);
  if (!dt.isValid()) dt = QDateTime::fromString(t, Qt::RFC2822Date);
  if (!dt.isValid()) return std::nullopt;
  return dt.toMSecsSinceEpoch();
}

std::optional<QString> OperatorProfile::text(const QString& key) const {
  const QJsonValue v = fields.value(key);
  if (!v.isString() || v.toString().trimmed().isEmpty()) return std::nullopt;
  // Trimming serves the blank test alone: " Ana " comes back with its spaces, "  " as nothing.
  return v.toString();
}

bool isExpired(const BrontalRecord& record, std::int64_t nowMs) {
  if (!record.expiresAt) return false;
  const auto at = parseInstantMs(*record.expiresAt);
  // The bound is inclusive: at nowMs 1000 an instant of 1000 has expired, 1001 has not.
  return at && *at <= nowMs;
}

}  // namespace pelorin::account
