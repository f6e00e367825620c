#pragma once

#include <QString>

#include "profiles/activehardwareprofiles.h"
#include "profiles/controlprofilebindings.h"
#include "profiles/decklayout.h"
#include "store/keyvaluestore.h"

namespace pelorin::profiles {

class ProfileNotifications;

// "ostelmar.activeHardwareProfiles.v1.<robotId>", "ostelmar.controlProfileBindings.v1.<robotId>"
// and "ostelmar.pelorinLayout.v1.<robotId>", the id exactly as the roster gives it.
QString activeProfilesKey(const QString& robotId);
QString bindingsKey(const QString& robotId);
QString deckLayoutKey(const QString& robotId);

// Reads and writes a robot's hardware profile list, control bindings and deck layout. Readers
// never fail: malformed content falls back as each one says. Their status tells a store that could
// not be read (`Failed`) from a missing key, so that nothing writes defaults or a partial map over
// a record it could not read. Writers replace the whole value; a store error drops the write (the
// store logs it) and the notification is still sent, so listeners re-read what is really stored.
// No record is ever deleted.
class ProfileStorage {
 public:
  // Both outlive this object: the store and the notifications of the composition root.
  ProfileStorage(store::KeyValueStore& store, ProfileNotifications& notifications);

  // The stored array without the entries that are not objects with a text "id"; missing,
  // unparsable or not an array gives the empty list.
  store::Loaded<ActiveHardwareProfiles> readActiveProfiles(const QString& robotId) const;
  // Stores the list, then sends "ostelmar:active-hardware-profiles" for the robot.
  void writeActiveProfiles(const QString& robotId, const ActiveHardwareProfiles& profiles);

  // The stored object (ControlProfileBindings::fromJson); anything else gives no bindings.
  store::Loaded<ControlProfileBindings> readBindings(const QString& robotId) const;
  // Stores the map, then sends "ostelmar:control-profile-bindings" for the robot.
  void writeBindings(const QString& robotId, const ControlProfileBindings& bindings);
  // The deck's one way to change a binding: updates its working copy (an empty profile id
  // unbinds), then writes the whole map. A working copy from a failed read is empty, so this
  // replaces the bindings that could not be read.
  void setBinding(const QString& robotId, ControlProfileBindings& working, const QString& controlId,
                  const QString& profileId);

  // DeckLayout::fromStoredText of the stored text.
  store::Loaded<DeckLayout> readDeckLayout(const QString& robotId) const;
  // Stores the layout; no notification.
  void writeDeckLayout(const QString& robotId, const DeckLayout& layout);

  // When the deck opens: a servo slider that still carries its own profile id moves it into an
  // unbound "servo.angle" and writes the bindings (notifying). Nothing happens when the bindings
  // could not be read, since writing would replace every stored binding with this one. Returns
  // whether it wrote.
  bool migrateServoSlider(const QString& robotId, const DeckLayout& layout,
                          store::Loaded<ControlProfileBindings>& bindings);

 private:
  store::KeyValueStore& store_;
  ProfileNotifications& notifications_;
};

}  // namespace pelorin::profiles
