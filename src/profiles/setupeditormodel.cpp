/*
 * Keeps a working copy of the deck's layout, bindings and active profiles, and turns it into the
 * lists the selectors show. The lists are computed anew at each call, and edits that pick from a
 * list test the value against it first, so what is shown and what is accepted stay in step. A
 * layout edit changes a copy of the layout and passes it to commit(), which stores and announces
 * it; a binding edit updates the bindings in place.
 */
#include "profiles/setupeditormodel.h"

#include <QUuid>

#include <algorithm>

#include "profiles/builtincontrols.h"

namespace pelorin::profiles {

SetupEditorModel::SetupEditorModel(QString robotName, DeckLayout layout, ControlProfileBindings bindings,
                                   ActiveHardwareProfiles profiles, QObject* parent)
    : QObject(parent),
      robotName_(std::move(robotName)),
      layout_(std::move(layout)),
      bindings_(std::move(bindings)),
      profiles_(std::move(profiles)) {}

// Emits changed() but not layoutChanged(): that signal reports an edit, so sending it here would
// hand the deck its own layout back as a new one.
void SetupEditorModel::setLayout(const DeckLayout& layout) {
  layout_ = layout;
  emit changed();
}

void SetupEditorModel::setBindings(const ControlProfileBindings& bindings) {
  bindings_ = bindings;
  emit changed();
}

void SetupEditorModel::setProfiles(const ActiveHardwareProfiles& profiles) {
  profiles_ = profiles;
  emit changed();
}

void SetupEditorModel::setTab(Tab tab) {
  if (tab_ == tab) return;
  tab_ = tab;
  emit changed();
}

// ---- derived lists ----

QStringList SetupEditorModel::freeKeys() const {
  // Keeps the pool's order, which decides the key a new row gets: with a pool of A, B, C and B in
  // use, the result is A, C. A key used by two rows is simply left out once.
  QStringList used;
  for (const DeckShortcut& s : layout_.shortcuts) used << s.key;
  QStringList free;
  for (const char key : kShortcutKeyPool) {
    const QString k(QLatin1Char{key});
    if (!used.contains(k)) free << k;
  }
  return free;
}

QList<HardwareProfile> SetupEditorModel::shortcutProfiles() const {
  return shortcutEligibleProfiles(profiles_.profiles());
}

QList<HardwareProfile> SetupEditorModel::servoPositionProfiles() const {
  QList<HardwareProfile> out;
  for (const HardwareProfile& p : profiles_.profiles())
    if (isServoProfile(p)) out << p;
  return out;
}

QList<HardwareProfile> SetupEditorModel::servoAngleProfiles() const {
  QList<HardwareProfile> out;
  for (const HardwareProfile& p : profiles_.profiles())
    if (isHoldServoProfile(p)) out << p;
  return out;
}

QStringList SetupEditorModel::servoControls() const {
  if (layout_.servo.kind == DeckWidgetKind::ServoSlider) return {QString::fromLatin1(controls::kServoAngle)};
  return {QString::fromLatin1(controls::kServoPosition1), QString::fromLatin1(controls::kServoPosition2)};
}

QList<SelectorEntry> SetupEditorModel::profileEntries(const QString& empty, const QString& current,
                                                      const QList<HardwareProfile>& listed) const {
  QList<SelectorEntry> entries{{QString(), empty}};
  const bool isListed =
      std::any_of(listed.cbegin(), listed.cend(), [&](const HardwareProfile& p) { return p.id() == current; });
  // A stored id that is no longer listed gets its own entry right after the empty one. Without it
  // the selector could not show the current choice, and choosing that id again would be refused.
  if (!current.isEmpty() && !isListed) entries.append({current, unavailableText(current)});
  for (const HardwareProfile& p : listed) entries.append({p.id(), profileDisplayName(p)});
  return entries;
}

QList<SelectorEntry> SetupEditorModel::servoSelector(const QString& controlId) const {
  if (!servoControls().contains(controlId)) return {};
  const bool angle = controlId == QLatin1String(controls::kServoAngle);
  return profileEntries(QStringLiteral("Select servo profile…"), bindings_.profileFor(controlId),
                        angle ? servoAngleProfiles() : servoPositionProfiles());
}

QList<SelectorEntry> SetupEditorModel::keySelector(int row) const {
  if (!validRow(row)) return {};
  const QString own = layout_.shortcuts.at(row).key;
  // The row's own key counts as used, so freeKeys() leaves it out and it is put first here. A row
  // on B with A and C free offers B, A, C.
  QList<SelectorEntry> entries{{own, own}};
  for (const QString& key : freeKeys()) entries.append({key, key});
  return entries;
}

QList<SelectorEntry> SetupEditorModel::behaviorSelector() {
  return {{QStringLiteral("trigger"), QStringLiteral("Trigger")},
          {QStringLiteral("toggle"), QStringLiteral("Toggle")},
          {QStringLiteral("hold"), QStringLiteral("Hold")}};
}

QList<SelectorEntry> SetupEditorModel::profileSelector(int row) const {
  if (!validRow(row)) return {};
  return profileEntries(QStringLiteral("Select a profile…"), layout_.shortcuts.at(row).profileId, shortcutProfiles());
}

QList<SelectorEntry> SetupEditorModel::offProfileSelector(int row) const {
  if (!validRow(row)) return {};
  return profileEntries(QStringLiteral("Select an OFF profile…"), layout_.shortcuts.at(row).offProfileId,
                        shortcutProfiles());
}

bool SetupEditorModel::needsBothProfiles(int row) const {
  if (!validRow(row)) return false;
  const DeckShortcut& s = layout_.shortcuts.at(row);
  // Only a toggle needs a second profile; a trigger or hold row gives false even with no profile
  // chosen.
  return s.behavior == ShortcutBehavior::Toggle && (s.profileId.isEmpty() || s.offProfileId.isEmpty());
}

QList<SelectorEntry> SetupEditorModel::bindingSelector(const QString& controlId) const {
  QList<SelectorEntry> entries{{QString(), QStringLiteral("Unassigned")}};
  const bool angle = controlId == QLatin1String(controls::kServoAngle);
  // Only the angle control is filtered; the two servo positions get every active profile here,
  // while servoSelector() limits them to servo profiles.
  for (const HardwareProfile& p : profiles_.profiles())
    if (!angle || isHoldServoProfile(p)) entries.append({p.id(), profileDisplayName(p)});
  return entries;
}

QString SetupEditorModel::shownBinding(const QString& controlId) const {
  const QString bound = bindings_.profileFor(controlId);
  return offers(bindingSelector(controlId), bound) ? bound : QString();
}

void SetupEditorModel::setConventional(const QStringList& automatic, bool canBindMatching) {
  // Unchanged values emit nothing, so the deck can repeat this call without causing a refresh.
  if (automatic_ == automatic && canBindMatching_ == canBindMatching) return;
  automatic_ = automatic;
  canBindMatching_ = canBindMatching;
  emit changed();
}

void SetupEditorModel::bindMatchingProfiles() {
  if (canBindMatching_) emit bindMatchingRequested();
}

bool SetupEditorModel::offers(const QList<SelectorEntry>& entries, const QString& value) {
  return std::any_of(entries.cbegin(), entries.cend(), [&](const SelectorEntry& e) { return e.value == value; });
}

// ---- edits ----

void SetupEditorModel::commit(DeckLayout layout) {
  // Stored before either signal goes out, so a slot that reads layout() already sees the edit.
  layout_ = std::move(layout);
  emit layoutChanged(layout_);
  emit changed();
}

void SetupEditorModel::installServoKind(DeckWidgetKind kind) {
  DeckLayout next = layout_;
  // Replaces the whole widget, so its other two fields are emptied even when the same kind is
  // installed again. The bindings stay as they are.
  next.servo = DeckWidget{kind, QString(), QString()};
  commit(std::move(next));
}

void SetupEditorModel::addShortcut() {
  const QStringList free = freeKeys();
  // With every key of the pool taken, the request is dropped and nothing is emitted.
  if (free.isEmpty()) return;
  DeckLayout next = layout_;
  DeckShortcut row;
  row.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
  row.key = free.first();
  next.shortcuts.append(row);
  commit(std::move(next));
}

void SetupEditorModel::setShortcutKey(int row, const QString& key) {
  // This is also the bounds check: keySelector() gives an empty list for an invalid row, which
  // offers nothing, so the index below is never out of range. The profile setters rely on the same
  // rule.
  if (!offers(keySelector(row), key)) return;
  DeckLayout next = layout_;
  next.shortcuts[row].key = key;
  commit(std::move(next));
}

void SetupEditorModel::setShortcutBehavior(int row, ShortcutBehavior behavior) {
  if (!validRow(row)) return;
  DeckLayout next = layout_;
  next.shortcuts[row].behavior = behavior;  // offProfileId stays whatever the behaviour
  commit(std::move(next));
}

void SetupEditorModel::setShortcutProfile(int row, const QString& profileId) {
  // The empty entry is part of the list, so an empty id passes and clears the row's profile.
  if (!offers(profileSelector(row), profileId)) return;
  DeckLayout next = layout_;
  next.shortcuts[row].profileId = profileId;
  commit(std::move(next));
}

void SetupEditorModel::setShortcutOffProfile(int row, const QString& profileId) {
  if (!offers(offProfileSelector(row), profileId)) return;
  DeckLayout next = layout_;
  next.shortcuts[row].offProfileId = profileId;
  commit(std::move(next));
}

void SetupEditorModel::setShortcutLabel(int row, const QString& label) {
  if (!validRow(row)) return;
  QString cut = label.left(kMaxShortcutLabelLength);
  // The cut can fall inside a surrogate pair. If unit 48 of a 49-unit label is a high surrogate,
  // it is dropped as well and 47 units remain. A label that was not shortened is left untouched.
  if (label.size() > kMaxShortcutLabelLength && !cut.isEmpty() && cut.back().isHighSurrogate()) cut.chop(1);
  DeckLayout next = layout_;
  next.shortcuts[row].label = cut;
  commit(std::move(next));
}

void SetupEditorModel::removeShortcut(int row) {
  if (!validRow(row)) return;
  DeckLayout next = layout_;
  // Later rows move up by one, so a row number taken before this call may now mean another row.
  next.shortcuts.removeAt(row);
  commit(std::move(next));
}

void SetupEditorModel::chooseBinding(const QString& controlId, const QString& profileId) {
  if (!isBuiltInControl(controlId)) return;
  // The servo selector also offers a stored id that is no longer active, which bindingSelector()
  // does not. Such an id is therefore accepted only for a control of the installed servo kind.
  const bool fromServoSelector = servoControls().contains(controlId) && offers(servoSelector(controlId), profileId);
  if (!profileId.isEmpty() && !fromServoSelector && !offers(bindingSelector(controlId), profileId)) return;
  // There is no test for an unchanged value: clearing a binding that already shows as Unassigned
  // must still reach the deck.
  bindings_.set(controlId, profileId);
  emit bindingChanged(controlId, profileId);
  emit changed();
}

}  // namespace pelorin::profiles
