/*
 * Two ways to come online share one remembered sequence number: a status sets the flag outright,
 * telemetry only once a second message brings a different number in time.
 */
#include "hub/robotpresence.h"

#include "hub/telemetrysnapshot.h"

namespace pelorin::hub {

RobotPresence::Change RobotPresence::onStatus(bool online) {
  remembered_ = false;
  lastSeq_.reset();
  if (online == online_) return Change::None;
  online_ = online;
  return online ? Change::WentOnline : Change::WentOffline;
}

RobotPresence::Change RobotPresence::onTelemetry(const TelemetryMessage& message, qint64 nowMs, bool connected) {
  if (online_ || !connected || !message.namesOnly(robotId_)) return Change::None;
  // With seq 7 at 1000 ms, seq 8 at 6000 ms is live and at 6001 ms is not; a clock that stepped
  // back fails too.
  const bool live = message.seq && remembered_ && lastSeq_ && *lastSeq_ != *message.seq && nowMs - lastAtMs_ >= 0 &&
                    nowMs - lastAtMs_ <= kLiveWindowMs;
  remembered_ = true;
  lastSeq_ = message.seq;
  lastAtMs_ = nowMs;
  if (!live) return Change::None;
  online_ = true;
  return Change::WentOnline;
}

bool RobotPresence::applies(const TelemetryMessage& message) const {
  return online_ && !message.namesOther(robotId_);
}

void RobotPresence::reset() {
  online_ = false;
  remembered_ = false;
  lastSeq_.reset();
  lastAtMs_ = 0;
}

}  // namespace pelorin::hub
