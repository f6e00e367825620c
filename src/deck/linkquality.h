#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

#include "deck/deckcommandsink.h"
#include "profiles/controlprofilebindings.h"

namespace pelorin::deck {

// How fresh the link to the robot is, for the head-up display: the age of the newest telemetry,
// and the round trip from a profile command to the hub's answer for it (`hardware_profile_result`,
// where the hub sends one). It sits between the controls and the link as a pass-through sink that
// notes when each profile command went out; it changes nothing that is sent.
class LinkQuality final : public DeckCommandSink {
 public:
  // Telemetry older than this while the robot is online is stale (the warning tone).
  static constexpr qint64 kStaleMs = 3000;

  void setTarget(DeckCommandSink* target) { target_ = target; }
  void setBindings(const profiles::ControlProfileBindings& bindings) { bindings_ = bindings; }

  // A new link, a lost connection: nothing known.
  void reset();
  void telemetryArrived(qint64 nowMs) { lastTelemetryMs_ = nowMs; }
  // A log line of the hub link; an answer to a profile command ("HARDWARE PROFILE // APPLIED // ID"
  // or "... DENIED ...") completes a round trip.
  void logLine(const QString& line, qint64 nowMs);

  std::optional<qint64> telemetryAgeMs(qint64 nowMs) const;
  std::optional<qint64> roundTripMs() const { return roundTripMs_; }
  bool isStale(qint64 nowMs, bool robotOnline) const;

  // DeckCommandSink: forwarded to the target.
  bool isConnected() const override { return target_ && target_->isConnected(); }
  bool startDirection(hub::Direction direction, int power) override;
  void stopDirection(hub::Direction direction) override;
  void stopAllMotion() override;
  void setBrake(bool engaged) override;
  bool sendProfileCommand(const QString& profileId, std::optional<bool> enabled,
                          std::optional<double> value = {}) override;
  bool startProfile(const QString& holder, const QString& profileId) override;
  void releaseProfile(const QString& holder) override;
  void stopEverything(bool releaseBrake) override;
  bool sendCameraCommand(const QString& name, const QString& value) override;

  // The clock of the sends; set by the owner before any command.
  void setNow(std::function<qint64()> now) { now_ = std::move(now); }

 private:
  void noteSent(const QString& profileId);

  DeckCommandSink* target_ = nullptr;
  profiles::ControlProfileBindings bindings_;
  std::function<qint64()> now_;
  QHash<QString, qint64> sentAt_;  // upper-case profile id -> last send
  std::optional<qint64> lastTelemetryMs_;
  std::optional<qint64> roundTripMs_;
};

}  // namespace pelorin::deck
