#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>

#include "deck/robotdrivereport.h"
#include "hub/telemetrysnapshot.h"

namespace pelorin::deck {

class DeckModel;

// What a recording's subtitle track and a still's text chunks say about one moment.
struct CaptureMoment {
  QString robotId;
  std::int64_t epochMs = 0;
  hub::TelemetrySnapshot telemetry;
  // The drive commands the deck is sending: the held directions ("FWD", "REV", "LEFT", "RIGHT")
  // and the brake.
  QStringList commands;
  bool brake = false;
  RobotDriveReport report;  // what the robot says its drive is doing
};

CaptureMoment captureMoment(const DeckModel& model);

// Three lines: the robot and the time (UTC); battery, voltage, current, temperature and Wi-Fi;
// the drive commands sent and the robot's drive report. Unknown readings show "--".
QString captureText(const CaptureMoment& moment);
// The same as PNG text chunks (key, value): "Title", "Robot", "Creation Time", "Telemetry",
// "Drive", "Software".
QList<QPair<QString, QString>> stillText(const CaptureMoment& moment);

}  // namespace pelorin::deck
