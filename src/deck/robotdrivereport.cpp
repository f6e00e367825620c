/*
 * Turns a loosely shaped telemetry payload into four optional outputs and an optional brake state,
 * then merges, tests and words them. Decoding gathers the maps that may hold the fields and passes
 * values through output() or flag(), where an unreadable one becomes empty, not zero. That
 * difference carries on: mergedWith() lets only known fields replace older ones, and text() tells
 * a wholly unknown report from a stopped robot.
 */
#include "deck/robotdrivereport.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace pelorin::deck {

namespace {

std::optional<double> output(const QVariant& v) {
  // Tested first because QVariant also converts a bool to a double, which would make true 1
  // percent instead of 100.
  if (v.typeId() == QMetaType::Bool) return v.toBool() ? 100.0 : 0.0;
  bool ok = false;
  const double d = v.toDouble(&ok);
  if (!ok || !std::isfinite(d)) return std::nullopt;
  if (v.typeId() == QMetaType::QString) return std::nullopt;
  return std::clamp(d, 0.0, 100.0);
}

std::optional<bool> flag(const QVariant& v) {
  if (v.typeId() == QMetaType::Bool) return v.toBool();
  if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double) {
    const double d = v.toDouble();
    // Other numbers, such as 2 or 0.5, stay unknown rather than counting as on.
    if (d == 0 || d == 1) return d == 1;
  }
  return std::nullopt;
}

}  // namespace

bool RobotDriveReport::isEmpty() const {
  // `!brake` asks whether the brake state is unknown, not whether the brake is off: a report
  // holding only brake = false is not empty and reads "ROBOT STOPPED".
  return !brake && std::none_of(drive.begin(), drive.end(), [](const auto& d) { return d.has_value(); });
}

bool RobotDriveReport::moving() const {
  return std::any_of(drive.begin(), drive.end(), [](const auto& d) { return d && *d > 0; });
}

RobotDriveReport RobotDriveReport::mergedWith(const RobotDriveReport& newer) const {
  RobotDriveReport out = *this;
  for (std::size_t i = 0; i < drive.size(); ++i)
    if (newer.drive[i]) out.drive[i] = newer.drive[i];
  if (newer.brake) out.brake = newer.brake;
  return out;
}

QString RobotDriveReport::text() const {
  if (isEmpty()) return QStringLiteral("ROBOT DRIVE --");
  return (moving() ? QStringLiteral("ROBOT DRIVING") : QStringLiteral("ROBOT STOPPED")) +
         (brake.value_or(false) ? QStringLiteral(" · BRAKE") : QString());
}

RobotDriveReport decodeRobotDriveReport(const QVariant& payload) {
  RobotDriveReport report;
  if (payload.typeId() != QMetaType::QVariantMap) return report;
  QList<QVariantMap> containers{payload.toMap()};
  for (const char* key : {"telemetry", "metrics", "data"}) {
    const QVariant child = containers.first().value(QLatin1String(key));
    if (child.typeId() == QMetaType::QVariantMap) containers.append(child.toMap());
  }
  // Must keep the order of RobotDriveReport::drive, since one index serves both.
  static constexpr std::array<const char*, 4> kDirections{"forward", "reverse", "left", "right"};
  // The payload itself comes first, then its nested objects, and a field keeps the first readable
  // value. If the top-level forward is text and the one under `telemetry` is 40, forward becomes
  // 40.
  for (const QVariantMap& c : std::as_const(containers)) {
    const QVariant drive = c.value(QStringLiteral("drive"));
    if (drive.typeId() == QMetaType::QVariantMap) {
      const QVariantMap d = drive.toMap();
      for (std::size_t i = 0; i < kDirections.size(); ++i)
        if (!report.drive[i]) report.drive[i] = output(d.value(QLatin1String(kDirections[i])));
    }
    if (!report.brake) report.brake = flag(c.value(QStringLiteral("brake")));
  }
  return report;
}

}  // namespace pelorin::deck
