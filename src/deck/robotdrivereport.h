#pragma once

#include <QString>
#include <QVariant>

#include <array>
#include <optional>

namespace pelorin::deck {

// What the robot itself says its drive outputs and brake are doing, shown beside the drive pad so
// that a control that moves nothing (an unbound or wrongly bound profile) is visible.
struct RobotDriveReport {
  // Forward, reverse, left, right: output in percent (0 when off).
  std::array<std::optional<double>, 4> drive;
  std::optional<bool> brake;

  bool isEmpty() const;
  bool moving() const;
  // This report with the fields `newer` knows taken from it: a message that leaves a field out
  // leaves it as it was.
  RobotDriveReport mergedWith(const RobotDriveReport& newer) const;
  // The line beside the drive pad: "ROBOT DRIVE --" when nothing is known, else "ROBOT DRIVING" or
  // "ROBOT STOPPED", with " · BRAKE" while the robot says its brake is on.
  QString text() const;
  bool operator==(const RobotDriveReport&) const = default;
};

// Reads `drive.forward|reverse|left|right` (numbers, or booleans as 100/0) and `brake` from a
// telemetry payload or the objects under its `telemetry`, `metrics` and `data`. Anything else
// leaves the field unknown; never fails.
RobotDriveReport decodeRobotDriveReport(const QVariant& payload);

}  // namespace pelorin::deck
