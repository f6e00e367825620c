/*
 * Holds one robot's stored bindings and unassigned controls in memory and passes each edit on to
 * storage. read() fills both, and plan() combines them with the published profiles without
 * changing either. Edits work on copies; stored_ itself is assigned only in read() and reread(),
 * so an edit shows there after the next reread().
 */
#include "deck/deckbindings.h"

#include <utility>

#include "profiles/conventionalbindings.h"
#include "profiles/profilestorage.h"

namespace pelorin::deck {

DeckBindings::DeckBindings(store::KeyValueStore& store, profiles::ProfileStorage& storage, QString robotId)
    : store_(store), storage_(storage), robotId_(std::move(robotId)) {}

void DeckBindings::read(const profiles::DeckLayout& layout) {
  auto bindings = storage_.readBindings(robotId_);
  // Runs before the value is taken, so that stored_ includes whatever the migration puts into the
  // result.
  storage_.migrateServoSlider(robotId_, layout, bindings);
  stored_ = bindings.value;
  const auto unassigned = profiles::readUnassignedControls(store_, robotId_);
  // Remembered because writeUnassigned() then refuses to write: a list that could not be read must
  // not be replaced by one built without it.
  unassignedReadFailed_ = unassigned.readFailed();
  unassigned_ = unassigned.value;
}

bool DeckBindings::reread() {
  const auto bindings = storage_.readBindings(robotId_);
  if (bindings.readFailed()) return false;
  stored_ = bindings.value;
  const auto unassigned = profiles::readUnassignedControls(store_, robotId_);
  // A failed read here keeps the previous set, and the result is still true because the bindings
  // did arrive.
  if (!unassigned.readFailed()) unassigned_ = unassigned.value;
  return true;
}

profiles::ControlProfileBindings DeckBindings::plan(const profiles::ActiveHardwareProfiles& published) {
  profiles::BindingPlan plan = profiles::planBindings(stored_, unassigned_, published);
  automatic_ = plan.automatic;
  return plan.effective;
}

void DeckBindings::writeUnassigned(const QSet<QString>& unassigned) {
  if (unassigned == unassigned_ || unassignedReadFailed_) return;
  unassigned_ = unassigned;
  profiles::writeUnassignedControls(store_, robotId_, unassigned_);
}

void DeckBindings::setBinding(const QString& controlId, const QString& profileId) {
  // "Unassigned" is remembered, so that the control is not bound again by convention; written
  // before the bindings, whose notification makes the deck re-read both.
  QSet<QString> unassigned = unassigned_;
  if (profileId.isEmpty())
    unassigned.insert(controlId);
  else
    unassigned.remove(controlId);
  writeUnassigned(unassigned);
  profiles::ControlProfileBindings working = stored_;
  storage_.setBinding(robotId_, working, controlId, profileId);
}

bool DeckBindings::canBindMatching(const profiles::ActiveHardwareProfiles& published) const {
  return !profiles::matchingBindings(stored_, published).isEmpty();
}

void DeckBindings::bindMatching(const profiles::ActiveHardwareProfiles& published) {
  const auto matches = profiles::matchingBindings(stored_, published);
  if (matches.isEmpty()) return;
  QSet<QString> unassigned = unassigned_;
  profiles::ControlProfileBindings working = stored_;
  for (const auto& [control, profile] : matches) {
    working.set(control, profile);
    // A bound control leaves the unassigned set: with A and B in it and a match for A only, B
    // remains.
    unassigned.remove(control);
  }
  writeUnassigned(unassigned);
  // One write of the whole map (and one notification).
  storage_.writeBindings(robotId_, working);
}

}  // namespace pelorin::deck
