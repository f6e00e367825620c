#pragma once

#include <QObject>
#include <QString>

#include "deck/gamepad/gamepadmapping.h"

namespace pelorin::store {
class KeyValueStore;
}

namespace pelorin::deck::gamepad {

// One operator's gamepad profiles in the store ("ostelmar.gamepadMappings.v1.<operator>"). Edits
// of the profiles are kept as they are made; only apply() changes the mapping that drives.
class GamepadStore final : public QObject {
  Q_OBJECT
 public:
  // `store` outlives this.
  GamepadStore(store::KeyValueStore& store, QString operatorId, QObject* parent = nullptr);

  const GamepadProfiles& profiles() const { return profiles_; }
  const GamepadMapping& live() const { return profiles_.live; }
  // The edited profiles (names, mappings); the live mapping and the applied name stay.
  void setProfiles(const QList<GamepadProfiles::Named>& profiles);
  // APPLY: the named profile drives from now on. False when there is no such profile.
  bool apply(const QString& name);

 signals:
  void liveChanged(const pelorin::deck::gamepad::GamepadMapping& mapping);
  void profilesChanged();

 private:
  void save();

  store::KeyValueStore& store_;
  QString key_;
  GamepadProfiles profiles_;
  bool readFailed_ = false;
};

}  // namespace pelorin::deck::gamepad
