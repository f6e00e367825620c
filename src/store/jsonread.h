#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// Tolerant readers for stored and received JSON. They never fail: anything missing or of the
// wrong type falls back to the caller's default, member by member.
namespace pelorin::store::json {

// The text parsed as a JSON object, or nothing when it is not JSON or not an object.
std::optional<QJsonObject> parseObject(const QString& text);
std::optional<QJsonObject> parseObject(const std::optional<QString>& text);

// Rounds to the nearest integer, halves upward (2.5 -> 3, -2.5 -> -2).
double roundHalfUp(double value);

// The value as a number when it is a finite number ("a finite number"); texts never count.
std::optional<double> finiteNumber(const QJsonValue& value);

// A finite number rounded (halves upward) and clamped to lo..hi; anything else gives `fallback`.
int roundedInt(const QJsonValue& value, int fallback, int lo, int hi);

// A finite number clamped to lo..hi; anything else gives `fallback`.
double clampedNumber(const QJsonValue& value, double fallback, double lo, double hi);

// A boolean, else `fallback`.
bool boolean(const QJsonValue& value, bool fallback);

// A text ("a text"), else `fallback`. The empty text counts as a text.
QString text(const QJsonValue& value, const QString& fallback = QString());

// A text that is not empty after trimming, else nothing.
std::optional<QString> nonEmptyText(const QJsonValue& value);

}  // namespace pelorin::store::json
