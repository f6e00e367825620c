/*
 * Reads JSON values without throwing or reporting errors. parseObject() yields the object, and the
 * other functions each check the type of one value before using it; the two ranged readers build
 * on finiteNumber().
 */
#include "store/jsonread.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>

namespace pelorin::store::json {

std::optional<QJsonObject> parseObject(const QString& text) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  // The second test turns away valid JSON of another kind, such as an array.
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  return doc.object();
}

std::optional<QJsonObject> parseObject(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  return parseObject(*text);
}

double roundHalfUp(double value) {
  // Unlike std::round, which takes -2.5 to -3, this gives floor(-2.0) = -2.
  return std::floor(value + 0.5);
}

std::optional<double> finiteNumber(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  const double d = value.toDouble();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

int roundedInt(const QJsonValue& value, int fallback, int lo, int hi) {
  const auto number = finiteNumber(value);
  if (!number) return fallback;
  // Clamped while still a double, because converting something like 1e300 to int is undefined. lo
  // must not exceed hi.
  const double r = std::clamp(roundHalfUp(*number), static_cast<double>(lo), static_cast<double>(hi));
  return static_cast<int>(r);
}

double clampedNumber(const QJsonValue& value, double fallback, double lo, double hi) {
  const auto number = finiteNumber(value);
  if (!number) return fallback;
  return std::clamp(*number, lo, hi);
}

bool boolean(const QJsonValue& value, bool fallback) {
  return value.isBool() ? value.toBool() : fallback;
}

QString text(const QJsonValue& value, const QString& fallback) {
  return value.isString() ? value.toString() : fallback;
}

std::optional<QString> nonEmptyText(const QJsonValue& value) {
  if (!value.isString()) return std::nullopt;
  // The trimmed form is also what the caller gets: " a " gives "a".
  const QString t = value.toString().trimmed();
  if (t.isEmpty()) return std::nullopt;
  return t;
}

}  // namespace pelorin::store::json
