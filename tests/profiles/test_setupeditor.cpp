/*
 * Exercises SetupEditorModel without any widgets: a model is built from a layout, bindings and a
 * profile list, edited through its setters, and then read back through its selectors and signals.
 * Layout edits are reported by layoutChanged and binding edits by bindingChanged, so a spy on each
 * shows which side an action touched. Much of the checking concerns stored ids that the current
 * profiles cannot satisfy: they stay stored, while the selectors decide how to show them. Small
 * builders supply the rows, layouts and robot profiles the tests share.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include "profiles/builtincontrols.h"
#include "profiles/setupeditormodel.h"

using namespace pelorin::profiles;

// Lets a DeckLayout travel in a QVariant, which the spy in everyEditIsAWholeLayout needs to hand
// the signal's argument back. The macro specialises a Qt template, so it has to stand outside any
// namespace and before the first use.
Q_DECLARE_METATYPE(pelorin::profiles::DeckLayout)

namespace {

ActiveHardwareProfiles profiles(const char* json) {
  return ActiveHardwareProfiles::fromJson(QJsonDocument::fromJson(json).array());
}

// A hold servo, a pulse servo, a timed servo, an axis profile, a light and a motion profile.
ActiveHardwareProfiles robotProfiles() {
  // Two details matter to the expected lists below: arm.timed has no label and is therefore listed
  // by its id, and of the three servos only arm.hold is offered for the servo angle.
  return profiles(R"([
    {"id":"arm.hold","label":"ARM HOLD","mode":"servo"},
    {"id":"arm.pulse","label":"ARM PULSE","mode":"servo","servo_mode":"pulse"},
    {"id":"arm.timed","mode":"servo","duration_ms":300},
    {"id":"pan","label":"PAN","mode":"axis"},
    {"id":"blink","label":"BLINK","mode":"digital"},
    {"id":"motion.forward","label":"FWD","mode":"digital"}])");
}

// The off profile and the label keep their defaults; tests that need an off profile set it on the
// returned row.
DeckShortcut row(const QString& id, const QString& key, const QString& profile = {},
                 ShortcutBehavior behavior = ShortcutBehavior::Trigger) {
  DeckShortcut s;
  s.id = id;
  s.key = key;
  s.profileId = profile;
  s.behavior = behavior;
  return s;
}

// Replaces the default shortcuts completely, even when the list is empty. Of the servo widget just
// the kind changes; its other fields stay as in the default layout.
DeckLayout layoutWith(QList<DeckShortcut> shortcuts, DeckWidgetKind servo = DeckWidgetKind::Native) {
  DeckLayout layout = defaultDeckLayout();
  layout.shortcuts = std::move(shortcuts);
  layout.servo.kind = servo;
  return layout;
}

// Keeps the order of the entries, so comparing the result also checks where the placeholder and
// any unavailable entry stand.
QStringList texts(const QList<SelectorEntry>& entries) {
  QStringList out;
  for (const SelectorEntry& e : entries) out << e.text;
  return out;
}

}  // namespace

class TestSetupEditor : public QObject {
  Q_OBJECT
 private slots:
  void fullLayoutHasNoAdd();
  void removedKeyIsNextAdded();
  void servoKindSwitchKeepsBindings();
  void unavailableEntries_data();
  void unavailableEntries();
  void emptyProfileList();
  void repickUnassignedRemovesBinding();
  void behaviourKeepsOffProfile();
  void duplicateIdsEditOneRow();
  void everyEditIsAWholeLayout();
  void labelCut();
  void notOfferedIsIgnored();
};

void TestSetupEditor::fullLayoutHasNoAdd() {
  QList<DeckShortcut> rows;
  // One row per key in the pool, whatever its size, so no key is left free.
  for (const char key : kShortcutKeyPool) rows << row(QString("id-%1").arg(key), QString(QLatin1Char{key}));
  SetupEditorModel model("KESTREL", layoutWith(rows), {}, robotProfiles());
  QVERIFY(!model.canAddShortcut());
  QSignalSpy spy(&model, &SetupEditorModel::layoutChanged);
  // The call is ignored when no key is free, even though a user interface would normally have
  // disabled it already.
  model.addShortcut();
  QCOMPARE(spy.size(), 0);
  // A key selector offers the row's own key plus the free ones. With none free, just its own
  // remains.
  for (int i = 0; i < rows.size(); ++i) QCOMPARE(model.keySelector(i).size(), 1);
}

void TestSetupEditor::removedKeyIsNextAdded() {
  SetupEditorModel model("KESTREL", layoutWith({row("a", "Q"), row("b", "E"), row("c", "R")}), {}, robotProfiles());
  // Takes out the middle row, E. Q and R stay taken, so E becomes the first free key, and
  // addShortcut takes that first key for a row it appends at the end.
  model.removeShortcut(1);
  QCOMPARE(model.freeKeys().first(), "E");
  model.addShortcut();
  const DeckShortcut added = model.layout().shortcuts.last();
  QCOMPARE(added.key, "E");
  QCOMPARE(added.behavior, ShortcutBehavior::Trigger);
  QVERIFY(added.profileId.isEmpty() && added.offProfileId.isEmpty() && added.label.isEmpty());
  // fromString gives a null UUID for text it cannot parse, so this accepts any well-formed new id
  // without fixing its value.
  QVERIFY(!QUuid::fromString(added.id).isNull());
}

void TestSetupEditor::servoKindSwitchKeepsBindings() {
  ControlProfileBindings bindings;
  bindings.set(controls::kServoPosition1, "arm.pulse");
  bindings.set(controls::kServoPosition2, "arm.hold");
  bindings.set(controls::kServoAngle, "arm.hold");
  DeckLayout layout = defaultDeckLayout();
  // Starts with every field filled, to show that choosing a kind clears the other two.
  layout.servo = {DeckWidgetKind::Native, "OLD", "arm.hold"};
  SetupEditorModel model("KESTREL", layout, bindings, robotProfiles());
  QSignalSpy bindingSpy(&model, &SetupEditorModel::bindingChanged);
  model.installServoKind(DeckWidgetKind::ServoSlider);
  // The extra parentheses keep the commas inside the braces from being read as further macro
  // arguments.
  QCOMPARE(model.layout().servo, (DeckWidget{DeckWidgetKind::ServoSlider, {}, {}}));
  QCOMPARE(model.servoControls(), QStringList{"servo.angle"});
  model.installServoKind(DeckWidgetKind::Native);
  // Switching back does not restore "OLD" or "arm.hold": the widget starts blank again. The
  // bindings live apart from the layout, so position 1, position 2 and the angle all come through
  // both switches unchanged.
  QCOMPARE(model.layout().servo, (DeckWidget{DeckWidgetKind::Native, {}, {}}));
  QCOMPARE(model.servoControls(), (QStringList{"servo.position_1", "servo.position_2"}));
  QCOMPARE(model.bindings(), bindings);
  QCOMPARE(bindingSpy.size(), 0);
}

void TestSetupEditor::unavailableEntries_data() {
  QTest::addColumn<QString>("control");
  QTest::addColumn<QString>("bound");
  QTest::addColumn<QStringList>("servoTexts");
  QTest::addColumn<QString>("profilesTabShows");
  // arm.pulse exists but cannot serve the angle. The servo selector still lists it, right after
  // the placeholder and marked unavailable, while the profiles tab shows nothing chosen.
  QTest::newRow("angle bound to a pulse servo")
      << "servo.angle"
      << "arm.pulse" << QStringList{"Select servo profile…", "arm.pulse (unavailable)", "ARM HOLD"} << "";
  QTest::newRow("angle bound to a hold servo")
      << "servo.angle"
      << "arm.hold" << QStringList{"Select servo profile…", "ARM HOLD"} << "arm.hold";
  // An id that no profile has is treated in the same way, with the id itself as the text.
  QTest::newRow("angle bound to a vanished id")
      << "servo.angle"
      << "gone" << QStringList{"Select servo profile…", "gone (unavailable)", "ARM HOLD"} << "";
}

void TestSetupEditor::unavailableEntries() {
  QFETCH(QString, control);
  QFETCH(QString, bound);
  QFETCH(QStringList, servoTexts);
  QFETCH(QString, profilesTabShows);
  ControlProfileBindings bindings;
  bindings.set(control, bound);
  SetupEditorModel model("KESTREL", layoutWith({}, DeckWidgetKind::ServoSlider), bindings, robotProfiles());
  // The two views differ on purpose: the servo selector exposes a stale id, and shownBinding
  // reports an empty one in its place.
  QCOMPARE(texts(model.servoSelector(control)), servoTexts);
  QCOMPARE(model.shownBinding(control), profilesTabShows);
  QCOMPARE(model.bindings().profileFor(control), bound);  // showing changes nothing stored
}

void TestSetupEditor::emptyProfileList() {
  ControlProfileBindings bindings;
  bindings.set(controls::kServoPosition1, "arm.hold");
  DeckShortcut toggle = row("a", "Q", "blink", ShortcutBehavior::Toggle);
  toggle.offProfileId = "pan";
  // No profiles at all, as with a robot that has reported none. Each selector then holds its
  // placeholder, plus the stored id where there is one.
  SetupEditorModel model("KESTREL", layoutWith({toggle}), bindings, {});
  QCOMPARE(texts(model.servoSelector("servo.position_1")),
           (QStringList{"Select servo profile…", "arm.hold (unavailable)"}));
  QCOMPARE(texts(model.servoSelector("servo.position_2")), QStringList{"Select servo profile…"});
  QCOMPARE(texts(model.profileSelector(0)), (QStringList{"Select a profile…", "blink (unavailable)"}));
  QCOMPARE(texts(model.offProfileSelector(0)), (QStringList{"Select an OFF profile…", "pan (unavailable)"}));
  QCOMPARE(texts(model.bindingSelector("motion.brake")), QStringList{"Unassigned"});
}

void TestSetupEditor::repickUnassignedRemovesBinding() {
  ControlProfileBindings bindings;
  bindings.set(controls::kServoAngle, "arm.pulse");
  SetupEditorModel model("KESTREL", defaultDeckLayout(), bindings, robotProfiles());
  QCOMPARE(model.shownBinding("servo.angle"), "");  // shows Unassigned, still stored
  QSignalSpy spy(&model, &SetupEditorModel::bindingChanged);
  // The shown value is already empty, but the stored one is "arm.pulse". The choice must be
  // compared with what is stored; comparing it with what is shown would make the stale binding
  // impossible to clear.
  model.chooseBinding("servo.angle", "");
  QCOMPARE(spy.size(), 1);
  // The arguments are the control and its new profile id, where an empty id means the binding was
  // removed.
  QCOMPARE(spy.at(0), (QVariantList{"servo.angle", ""}));
  QVERIFY(!model.bindings().isBound("servo.angle"));
}

void TestSetupEditor::behaviourKeepsOffProfile() {
  DeckShortcut toggle = row("a", "Q", "blink", ShortcutBehavior::Toggle);
  toggle.offProfileId = "arm.hold";
  SetupEditorModel model("KESTREL", layoutWith({toggle}), {}, robotProfiles());
  QVERIFY(!model.needsBothProfiles(0));
  // Hold has no use for an off profile, yet the id is kept, so returning to Toggle brings the
  // earlier choice back.
  model.setShortcutBehavior(0, ShortcutBehavior::Hold);
  QCOMPARE(model.layout().shortcuts.at(0).offProfileId, "arm.hold");
  model.setShortcutBehavior(0, ShortcutBehavior::Toggle);
  model.setShortcutOffProfile(0, "");
  // The on profile "blink" is still set; for a toggle, one missing side is enough.
  QVERIFY(model.needsBothProfiles(0));
}

void TestSetupEditor::duplicateIdsEditOneRow() {
  // Both rows carry the same id, so an edit that looked its row up by id would hit the first one.
  // Edits and removals go by position.
  SetupEditorModel model("KESTREL", layoutWith({row("same", "Q"), row("same", "E")}), {}, robotProfiles());
  model.setShortcutProfile(1, "blink");
  model.setShortcutLabel(1, "LIGHT");
  QCOMPARE(model.layout().shortcuts.at(0).profileId, "");
  QCOMPARE(model.layout().shortcuts.at(0).label, "");
  QCOMPARE(model.layout().shortcuts.at(1).profileId, "blink");
  model.removeShortcut(0);
  QCOMPARE(model.layout().shortcuts.size(), 1);
  QCOMPARE(model.layout().shortcuts.at(0).key, "E");
}

void TestSetupEditor::everyEditIsAWholeLayout() {
  SetupEditorModel model("KESTREL", layoutWith({row("a", "Q", "blink")}), {}, robotProfiles());
  QSignalSpy spy(&model, &SetupEditorModel::layoutChanged);
  // Q moves to T in one signal that carries the complete new layout, so a listener can store it
  // without merging. The key given up is free again at once.
  model.setShortcutKey(0, "T");
  QCOMPARE(spy.size(), 1);
  DeckLayout expected = layoutWith({row("a", "T", "blink")});
  QCOMPARE(spy.at(0).at(0).value<DeckLayout>(), expected);
  QCOMPARE(model.freeKeys().first(), "Q");
}

void TestSetupEditor::labelCut() {
  SetupEditorModel model("KESTREL", layoutWith({row("a", "Q")}), {}, robotProfiles());
  // The last character takes two UTF-16 units, so the text is 49 units long. The cut must drop the
  // pair as a whole: the result is the 47 x's, with no lone half at the end.
  model.setShortcutLabel(0, QString(47, 'x') + QString::fromUtf8("\xF0\x9F\x99\x82"));
  QCOMPARE(model.layout().shortcuts.at(0).label, QString(47, 'x'));
  // Spaces at the ends are kept. Trimming on each edit would swallow a space typed between two
  // words.
  model.setShortcutLabel(0, "  spaced  ");
  QCOMPARE(model.layout().shortcuts.at(0).label, "  spaced  ");
}

void TestSetupEditor::notOfferedIsIgnored() {
  SetupEditorModel model("KESTREL", layoutWith({row("a", "Q"), row("b", "E")}), {}, robotProfiles());
  QSignalSpy layouts(&model, &SetupEditorModel::layoutChanged);
  QSignalSpy bindings(&model, &SetupEditorModel::bindingChanged);
  model.setShortcutKey(0, "E");        // another row's key
  model.setShortcutProfile(0, "pan");  // an axis profile
  // A digital profile like "blink", but one named after a built-in motion control, and such
  // profiles are not offered for shortcuts.
  model.setShortcutProfile(0, "motion.forward");
  model.setShortcutKey(5, "T");                     // no such row
  model.chooseBinding("servo.angle", "arm.pulse");  // not hold-capable
  model.chooseBinding("not.a.control", "blink");
  QCOMPARE(layouts.size(), 0);
  QCOMPARE(bindings.size(), 0);
  // The list the setters are held to: PAN and FWD are absent, and arm.timed appears by id for want
  // of a label.
  QCOMPARE(texts(model.profileSelector(0)),
           (QStringList{"Select a profile…", "ARM HOLD", "ARM PULSE", "arm.timed", "BLINK"}));
  SetupEditorModel axisRow("KESTREL", layoutWith({row("a", "Q", "pan")}), {}, robotProfiles());
  // Index 1 is the place after the placeholder. value() gives an empty string if the list is too
  // short, so the comparison fails cleanly and does not index out of range.
  QCOMPARE(texts(axisRow.profileSelector(0)).value(1), "pan (unavailable)");
}

QTEST_GUILESS_MAIN(TestSetupEditor)
#include "test_setupeditor.moc"
