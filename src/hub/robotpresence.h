#pragma once

#include <QString>

#include <optional>

namespace pelorin::hub {

struct TelemetryMessage;

// Whether the hub link takes the robot as online ("robot online" and "live" move together): by
// the hub's status, or by live telemetry, two messages naming the robot with different integer
// `seq` at most kLiveWindowMs apart while connected. Pure rules; the link feeds it and acts on the
// changes it reports.
class RobotPresence {
 public:
  static constexpr qint64 kLiveWindowMs = 5000;

  enum class Change { None, WentOnline, WentOffline };

  explicit RobotPresence(QString robotId) : robotId_(std::move(robotId)) {}

  // `brontal_status` for this robot: online exactly when the status is "online". The remembered
  // sequence number is forgotten either way.
  Change onStatus(bool online);
  // A telemetry message (or the telemetry part of a status message) that arrived at `nowMs`.
  // While not online and `connected`, a message naming only this robot is checked against the
  // previous such message; its `seq` (or none) and time are remembered in every case.
  Change onTelemetry(const TelemetryMessage& message, qint64 nowMs, bool connected);
  // Whether the message's readings are shown: only while online, and only when it names this
  // robot or no robot at all.
  bool applies(const TelemetryMessage& message) const;
  // Disconnect and teardown: offline, nothing remembered.
  void reset();

  bool isOnline() const { return online_; }

 private:
  QString robotId_;
  bool online_ = false;
  bool remembered_ = false;  // a message naming this robot was seen since the last reset
  std::optional<qint64> lastSeq_;
  qint64 lastAtMs_ = 0;
};

}  // namespace pelorin::hub
