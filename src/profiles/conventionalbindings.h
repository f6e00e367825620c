#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <utility>

#include "profiles/activehardwareprofiles.h"
#include "profiles/controlprofilebindings.h"
#include "store/keyvaluestore.h"

namespace pelorin::profiles {

// The profile id by which robots conventionally publish the automation of a built-in control.
struct ConventionalProfile {
  const char* control;
  const char* profileId;
};

// One entry per built-in control, in catalogue order.
const std::array<ConventionalProfile, 18>& conventionalProfiles();
// The conventional profile id of a built-in control, or "" for any other id.
QString conventionalProfileFor(const QString& controlId);

// The conventional profile of `controlId` when the robot publishes it and it fits the control:
// a hold-capable servo profile for "servo.angle", a servo profile for the two positions, any
// profile otherwise. "" when there is none.
QString matchingProfile(const QString& controlId, const ActiveHardwareProfiles& profiles);

// The bindings the deck works with. A control with no stored binding, that the operator has not
// set to "Unassigned", is bound automatically to its matching profile; these automatic bindings
// are never stored: they follow the robot's list.
struct BindingPlan {
  ControlProfileBindings effective;
  QStringList automatic;  // controls bound automatically, in catalogue order
};
BindingPlan planBindings(const ControlProfileBindings& stored, const QSet<QString>& unassigned,
                         const ActiveHardwareProfiles& profiles);

// What "BIND MATCHING PROFILES" stores: every control with a matching profile whose stored binding
// is missing or names a profile the robot does not publish, with that profile. A control bound to
// another published profile keeps it.
QList<std::pair<QString, QString>> matchingBindings(const ControlProfileBindings& stored,
                                                    const ActiveHardwareProfiles& profiles);

// "ostelmar.unassignedControls.v1.<robotId>": the built-in controls the operator set to
// "Unassigned" in SETUP, as a JSON array of control ids. A control listed here is not bound
// automatically. Reading tolerates anything (non-texts and unknown ids are dropped).
QString unassignedControlsKey(const QString& robotId);
store::Loaded<QSet<QString>> readUnassignedControls(const store::KeyValueStore& store, const QString& robotId);
void writeUnassignedControls(store::KeyValueStore& store, const QString& robotId, const QSet<QString>& controls);

}  // namespace pelorin::profiles
