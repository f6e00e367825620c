#pragma once

#include <QString>

#include <optional>

#include "hub/hublink.h"

namespace pelorin::deck {

// The commands the deck's controls send to the robot. The hub link implements it (HubDeckLink);
// tests use a recording link. Every call sends only while the link is up at that moment and drops
// the command otherwise; nothing is kept for later.
class DeckCommandSink {
 public:
  virtual ~DeckCommandSink() = default;

  virtual bool isConnected() const = 0;
  // The profile bound to the direction on, with the power as `value`; remembered as started.
  virtual bool startDirection(hub::Direction direction, int power) = 0;
  // The profile the direction started (and its bound profile) off.
  virtual void stopDirection(hub::Direction direction) = 0;
  // The stops of Up, Down, Left and Right, in this order, held or not.
  virtual void stopAllMotion() = 0;
  // The brake profile on; off switches off the one that was engaged.
  virtual void setBrake(bool engaged) = 0;
  // One `profile_command`; `enabled` left out for a servo position, `value` only for drive power
  // and servo angle.
  virtual bool sendProfileCommand(const QString& profileId, std::optional<bool> enabled,
                                  std::optional<double> value = {}) = 0;
  // A profile held by a deck input (a "hold" shortcut) on, remembered under `holder`.
  virtual bool startProfile(const QString& holder, const QString& profileId) = 0;
  // What `holder` started, off.
  virtual void releaseProfile(const QString& holder) = 0;
  // Four direction stops, every other started profile off, then the brake released.
  virtual void stopEverything(bool releaseBrake) = 0;
  // `quellor_command`; not on the media path.
  virtual bool sendCameraCommand(const QString& name, const QString& value) = 0;
};

}  // namespace pelorin::deck
