/*
 * Matches built-in controls to the profiles a robot publishes, by conventional id, and keeps in
 * the store which controls the operator left unassigned. planBindings fills the gaps in memory,
 * while matchingBindings lists pairs to be stored; both decide through matchingProfile, so a
 * change to the fit rules reaches the two alike. The table's order sets the order of their results
 * and of the stored text.
 */
#include "profiles/conventionalbindings.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "profiles/builtincontrols.h"

namespace pelorin::profiles {

const std::array<ConventionalProfile, 18>& conventionalProfiles() {
  // Both columns agree in each row, yet lookups go by control and return profileId. With fewer
  // than 18 rows the remaining ones would hold null pointers.
  static const std::array<ConventionalProfile, 18> table{{
      {"motion.forward", "motion.forward"},
      {"motion.reverse", "motion.reverse"},
      {"motion.left", "motion.left"},
      {"motion.right", "motion.right"},
      {"motion.brake", "motion.brake"},
      {"servo.position_1", "servo.position_1"},
      {"servo.position_2", "servo.position_2"},
      {"servo.angle", "servo.angle"},
      {"headlight_1.25", "headlight_1.25"},
      {"headlight_1.50", "headlight_1.50"},
      {"headlight_1.75", "headlight_1.75"},
      {"headlight_1.100", "headlight_1.100"},
      {"headlight_2.25", "headlight_2.25"},
      {"headlight_2.50", "headlight_2.50"},
      {"headlight_2.75", "headlight_2.75"},
      {"headlight_2.100", "headlight_2.100"},
      {"auxlight_1", "auxlight_1"},
      {"auxlight_2", "auxlight_2"},
  }};
  return table;
}

QString conventionalProfileFor(const QString& controlId) {
  for (const ConventionalProfile& c : conventionalProfiles())
    if (controlId == QLatin1String(c.control)) return QString::fromLatin1(c.profileId);
  return {};
}

QString matchingProfile(const QString& controlId, const ActiveHardwareProfiles& profiles) {
  const QString id = conventionalProfileFor(controlId);
  if (id.isEmpty()) return {};
  // With duplicate ids only the first published profile is judged; if that one does not fit, the
  // control has no match.
  const auto profile = profiles.find(id);
  if (!profile) return {};
  if (controlId == QLatin1String(controls::kServoAngle) && !isHoldServoProfile(*profile)) return {};
  if ((controlId == QLatin1String(controls::kServoPosition1) ||
       controlId == QLatin1String(controls::kServoPosition2)) &&
      !isServoProfile(*profile))
    return {};
  return id;
}

BindingPlan planBindings(const ControlProfileBindings& stored, const QSet<QString>& unassigned,
                         const ActiveHardwareProfiles& profiles) {
  BindingPlan plan{stored, {}};
  for (const ConventionalProfile& c : conventionalProfiles()) {
    const QString control = QString::fromLatin1(c.control);
    // A stored binding blocks the automatic one even when the robot does not publish its profile;
    // matchingBindings treats that case as open.
    if (stored.isBound(control) || unassigned.contains(control)) continue;
    const QString match = matchingProfile(control, profiles);
    if (match.isEmpty()) continue;
    plan.effective.set(control, match);
    plan.automatic.append(control);
  }
  return plan;
}

QList<std::pair<QString, QString>> matchingBindings(const ControlProfileBindings& stored,
                                                    const ActiveHardwareProfiles& profiles) {
  QList<std::pair<QString, QString>> out;
  for (const ConventionalProfile& c : conventionalProfiles()) {
    const QString control = QString::fromLatin1(c.control);
    const QString match = matchingProfile(control, profiles);
    if (match.isEmpty()) continue;
    const QString bound = stored.profileFor(control);
    // If "motion.left" is bound to "x9", it is skipped while the robot publishes "x9" and listed
    // with its match when the robot does not.
    if (!bound.isEmpty() && profiles.contains(bound)) continue;
    out.append({control, match});
  }
  return out;
}

QString unassignedControlsKey(const QString& robotId) {
  return QStringLiteral("ostelmar.unassignedControls.v1.") + robotId;
}

store::Loaded<QSet<QString>> readUnassignedControls(const store::KeyValueStore& store, const QString& robotId) {
  const store::ReadResult read = store.read(unassignedControlsKey(robotId));
  // The read status is passed on, so a caller can tell an unsuccessful read from a stored empty
  // list.
  store::Loaded<QSet<QString>> out{{}, read.status};
  if (read.status != store::ReadStatus::Found) return out;
  // Malformed text or a non-array gives an empty array here, so the result is an empty set with
  // status Found.
  const QJsonArray array = QJsonDocument::fromJson(read.value.toUtf8()).array();
  for (const QJsonValue& v : array)
    if (v.isString() && isBuiltInControl(v.toString())) out.value.insert(v.toString());
  return out;
}

// An empty set is stored as "[]" instead of removing the entry; ids outside the table are dropped.
void writeUnassignedControls(store::KeyValueStore& store, const QString& robotId, const QSet<QString>& controls) {
  QJsonArray array;
  // Catalogue order, so that the stored text does not depend on hashing.
  for (const ConventionalProfile& c : conventionalProfiles())
    if (controls.contains(QLatin1String(c.control))) array.append(QString::fromLatin1(c.control));
  store.set(unassignedControlsKey(robotId), QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

}  // namespace pelorin::profiles
