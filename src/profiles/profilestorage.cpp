/*
 * Loads and saves a robot's profile list, control bindings and deck layout, each under its own key
 * made of a fixed prefix and the robot id. Reads hand the stored text to the type's own parser and
 * return the result together with the read status, so a caller can tell an empty record from a
 * failed read. Writes of profiles and bindings store first and then notify; layout writes send no
 * notification.
 */
#include "profiles/profilestorage.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include "profiles/builtincontrols.h"
#include "profiles/profilenotifications.h"

namespace pelorin::profiles {

namespace {

std::optional<QString> foundText(const store::ReadResult& read) {
  if (read.status != store::ReadStatus::Found) return std::nullopt;
  return read.value;
}

// The stored text as a JSON value; text that is not JSON gives undefined.
QJsonValue parseValue(const store::ReadResult& read) {
  // Undefined is neither array nor object, so both fromJson() readers turn it into an empty
  // result.
  if (read.status != store::ReadStatus::Found) return QJsonValue(QJsonValue::Undefined);
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(read.value.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError) return QJsonValue(QJsonValue::Undefined);
  // Either shape is passed on; the receiving fromJson() refuses the one it does not expect.
  if (doc.isArray()) return doc.array();
  if (doc.isObject()) return doc.object();
  return QJsonValue(QJsonValue::Undefined);
}

QString compact(const QJsonDocument& doc) {
  return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
}

}  // namespace

QString activeProfilesKey(const QString& robotId) {
  return QLatin1String("ostelmar.activeHardwareProfiles.v1.") + robotId;
}

QString bindingsKey(const QString& robotId) {
  return QLatin1String("ostelmar.controlProfileBindings.v1.") + robotId;
}

QString deckLayoutKey(const QString& robotId) {
  return QLatin1String("ostelmar.pelorinLayout.v1.") + robotId;
}

ProfileStorage::ProfileStorage(store::KeyValueStore& store, ProfileNotifications& notifications)
    : store_(store), notifications_(notifications) {}

store::Loaded<ActiveHardwareProfiles> ProfileStorage::readActiveProfiles(const QString& robotId) const {
  const store::ReadResult read = store_.read(activeProfilesKey(robotId));
  return {ActiveHardwareProfiles::fromJson(parseValue(read)), read.status};
}

void ProfileStorage::writeActiveProfiles(const QString& robotId, const ActiveHardwareProfiles& profiles) {
  // The store is written before the dispatch because listeners run inside it and may read the
  // record back at once.
  store_.set(activeProfilesKey(robotId), compact(QJsonDocument(profiles.toJson())));
  notifications_.dispatch(QString::fromLatin1(kActiveHardwareProfilesChanged), robotId);
}

store::Loaded<ControlProfileBindings> ProfileStorage::readBindings(const QString& robotId) const {
  const store::ReadResult read = store_.read(bindingsKey(robotId));
  return {ControlProfileBindings::fromJson(parseValue(read)), read.status};
}

void ProfileStorage::writeBindings(const QString& robotId, const ControlProfileBindings& bindings) {
  store_.set(bindingsKey(robotId), compact(QJsonDocument(bindings.toJson())));
  notifications_.dispatch(QString::fromLatin1(kControlProfileBindingsChanged), robotId);
}

// Changes the caller's copy and then writes that whole copy, not just the one entry. `working`
// must therefore hold the robot's current bindings, or the entries it lacks vanish from the
// record.
void ProfileStorage::setBinding(const QString& robotId, ControlProfileBindings& working, const QString& controlId,
                                const QString& profileId) {
  working.set(controlId, profileId);
  writeBindings(robotId, working);
}

store::Loaded<DeckLayout> ProfileStorage::readDeckLayout(const QString& robotId) const {
  const store::ReadResult read = store_.read(deckLayoutKey(robotId));
  return {DeckLayout::fromStoredText(foundText(read)), read.status};
}

void ProfileStorage::writeDeckLayout(const QString& robotId, const DeckLayout& layout) {
  store_.set(deckLayoutKey(robotId), layout.toJsonText());
}

// Copies a slider profile kept in the layout's servo slot into the "servo.angle" binding, and
// returns true only when it wrote one. The layout itself is left as it is.
bool ProfileStorage::migrateServoSlider(const QString& robotId, const DeckLayout& layout,
                                        store::Loaded<ControlProfileBindings>& bindings) {
  // A failed read must stop here: its bindings would look empty, and writing them with one entry
  // added would replace the stored set.
  if (bindings.readFailed()) return false;
  if (layout.servo.kind != DeckWidgetKind::ServoSlider || layout.servo.profileId.isEmpty()) return false;
  const QString angle = QString::fromLatin1(controls::kServoAngle);
  // An existing binding wins over the layout's profile. This also makes a second call with the
  // same bindings do nothing, since the first has bound the control.
  if (bindings.value.isBound(angle)) return false;
  setBinding(robotId, bindings.value, angle, layout.servo.profileId);
  return true;
}

}  // namespace pelorin::profiles
