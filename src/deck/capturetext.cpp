/*
 * Gathers one moment of the deck's state and words it for recordings and stills. captureMoment()
 * copies what is needed out of the model; captureText() and stillText() then work from that copy
 * alone. Both use telemetryLine() and driveLine(), so a recording and a still describe the same
 * moment in the same words.
 */
#include "deck/capturetext.h"

#include <QDateTime>

#include "core/clock.h"
#include "deck/deckmodel.h"
#include "deck/hudformat.h"

namespace pelorin::deck {

using namespace hud;

namespace {

// Rounds to a whole number, 49.6 to "50"; an unknown value shows as dashes, so it cannot be
// mistaken for 0.
QString percent(const std::optional<double>& v) {
  return v ? QString::number(qRound(*v)) : QStringLiteral("--");
}

QString utc(std::int64_t epochMs) {
  return QDateTime::fromMSecsSinceEpoch(epochMs, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString telemetryLine(const CaptureMoment& m) {
  const hub::TelemetrySnapshot& t = m.telemetry;
  const QString battery =
      t.batterySegments ? QStringLiteral("%1/10").arg(batterySegments(t.batterySegments)) : QStringLiteral("--");
  const QString rssi = t.networkRssiDbm ? formatRssi(*t.networkRssiDbm) : QStringLiteral("--");
  // One arg() call fills all five places in a single pass, so a percent sign inside a value is not
  // taken for a marker.
  return QStringLiteral("BAT %1 · %2 V · %3 A · TEMP %4 °C · WIFI %5")
      .arg(battery, formatVoltage(t.voltageV), formatCurrent(t.currentA), formatTemperature(t.temperature), rssi);
}

QString driveLine(const CaptureMoment& m) {
  // Forward and left together give "FWD+LEFT"; with the brake on, " · BRAKE" follows, also after
  // "NONE".
  QString commands = m.commands.isEmpty() ? QStringLiteral("NONE") : m.commands.join(u'+');
  if (m.brake) commands += QStringLiteral(" · BRAKE");
  const RobotDriveReport& r = m.report;
  QString report = r.text();
  // An empty report keeps its text alone, without a row of dashes for the four drive values.
  if (!r.isEmpty()) {
    report += QStringLiteral(" F %1 R %2 L %3 R %4 %")
                  .arg(percent(r.drive[0]), percent(r.drive[1]), percent(r.drive[2]), percent(r.drive[3]));
  }
  return QStringLiteral("CMD %1 // %2").arg(commands, report);
}

}  // namespace

CaptureMoment captureMoment(const DeckModel& model) {
  CaptureMoment m;
  m.robotId = model.robotId();
  m.epochMs = model.clock().nowMs();
  m.telemetry = model.telemetry();
  const DriveControls& c = model.controls();
  // The order of this table fixes the order of the words, whichever key was pressed first.
  const std::pair<hub::Direction, const char*> names[] = {{hub::Direction::Up, "FWD"},
                                                          {hub::Direction::Down, "REV"},
                                                          {hub::Direction::Left, "LEFT"},
                                                          {hub::Direction::Right, "RIGHT"}};
  for (const auto& [direction, name] : names) {
    if (c.isActive(direction)) m.commands << QLatin1String(name);
  }
  m.brake = c.brakeEngaged();
  m.report = model.robotReport();
  return m;
}

QString captureText(const CaptureMoment& m) {
  return QStringLiteral("%1 · %2 UTC\n%3\n%4").arg(m.robotId, utc(m.epochMs), telemetryLine(m), driveLine(m));
}

QList<QPair<QString, QString>> stillText(const CaptureMoment& m) {
  // The title gives the time to the second, "Creation Time" to the millisecond, both in UTC.
  return {
      {QStringLiteral("Title"), QStringLiteral("%1 %2 UTC").arg(m.robotId, utc(m.epochMs))},
      {QStringLiteral("Robot"), m.robotId},
      {QStringLiteral("Creation Time"), QDateTime::fromMSecsSinceEpoch(m.epochMs, Qt::UTC).toString(Qt::ISODateWithMs)},
      {QStringLiteral("Telemetry"), telemetryLine(m)},
      {QStringLiteral("Drive"), driveLine(m)},
      {QStringLiteral("Software"), QStringLiteral("PELORIN")},
  };
}

}  // namespace pelorin::deck
