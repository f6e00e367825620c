#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include "profiles/activehardwareprofiles.h"
#include "profiles/controlprofilebindings.h"
#include "profiles/decklayout.h"

namespace pelorin::store {
class KeyValueStore;
}
namespace pelorin::profiles {
class ProfileStorage;
}

namespace pelorin::deck {

// One robot's control bindings as the deck keeps them: the stored map, the controls the operator
// set to unassigned (never bound again by convention), and the plan that completes the stored map
// with the conventional profiles the robot publishes (automatic(), never stored). Every change is
// written through the profile storage, whose notification makes the deck read them again.
class DeckBindings {
 public:
  DeckBindings(store::KeyValueStore& store, profiles::ProfileStorage& storage, QString robotId);

  // When the deck opens: the bindings (with a servo slider's own profile id moved into them, see
  // ProfileStorage::migrateServoSlider) and the unassigned controls.
  void read(const profiles::DeckLayout& layout);
  // After the bindings changed: false (and nothing changed) when they could not be read.
  bool reread();
  // The effective bindings for the robot's published profiles; remembers which are automatic.
  profiles::ControlProfileBindings plan(const profiles::ActiveHardwareProfiles& published);

  const profiles::ControlProfileBindings& stored() const { return stored_; }
  const QStringList& automatic() const { return automatic_; }

  // Rebinds one control ("" unbinds and remembers it as unassigned).
  void setBinding(const QString& controlId, const QString& profileId);
  // "BIND MATCHING PROFILES" (profiles::matchingBindings).
  bool canBindMatching(const profiles::ActiveHardwareProfiles& published) const;
  void bindMatching(const profiles::ActiveHardwareProfiles& published);

 private:
  void writeUnassigned(const QSet<QString>& unassigned);

  store::KeyValueStore& store_;
  profiles::ProfileStorage& storage_;
  QString robotId_;
  profiles::ControlProfileBindings stored_;
  QSet<QString> unassigned_;
  bool unassignedReadFailed_ = false;
  QStringList automatic_;
};

}  // namespace pelorin::deck
