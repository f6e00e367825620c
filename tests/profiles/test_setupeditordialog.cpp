/*
 * Drives the setup editor's dialog together with its model, checking that what is done to the
 * widgets reaches the model and that model changes show in the widgets. A test fills EditorRig's
 * layout and bindings, calls open() to build the model and dialog from them, then clicks, types,
 * picks entries or uses accessibility actions. The dialog refreshes through queued events, so
 * settle() has to run before the refreshed widgets are checked. Tests that check keyboard focus
 * also wait for the window to become active.
 */
#include <QAccessible>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "profiles/builtincontrols.h"
#include "profiles/setupeditordialog.h"

using namespace pelorin::profiles;

namespace {

// The escapes sit in a raw string, so the JSON parser decodes them: arm.pulse's label really holds
// a direction override and a line break, which peerTextIsOneLine() relies on. Both servos matter
// as well, since arm.pulse does not fit the angle control.
ActiveHardwareProfiles robotProfiles() {
  return ActiveHardwareProfiles::fromJson(QJsonDocument::fromJson(R"([
    {"id":"arm.hold","label":"ARM HOLD","mode":"servo"},
    {"id":"arm.pulse","label":"ARM\u202e PULSE\n<b>x</b>","mode":"servo","servo_mode":"pulse"},
    {"id":"blink","label":"BLINK","mode":"digital"},
    {"id":"fog","label":"FOG","mode":"digital"}])")
                                              .array());
}

// Fields not set here, such as the label and the off profile, keep DeckShortcut's defaults.
DeckShortcut row(const QString& id, const QString& key, const QString& profile = {}) {
  DeckShortcut s;
  s.id = id;
  s.key = key;
  s.profileId = profile;
  return s;
}

// Lets the queued refresh and pending deletions run (no waiting on time).
void settle() {
  // The refresh goes first because it may itself post deletions. A plain sendPostedEvents() does
  // not carry out deletions posted at the current loop level, so the second call asks for them by
  // type.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void activate(QComboBox* combo, const QString& value) {
  const int index = combo->findData(value);
  // A failure here returns from this helper only; the calling test goes on and is reported as
  // failed.
  QVERIFY2(index >= 0, qPrintable(value));
  combo->setCurrentIndex(index);
  // setCurrentIndex() does not emit activated(), which Qt keeps for a user's choice, so it is
  // emitted by hand. It also goes out when the entry was already current.
  emit combo->activated(index);
}

// Members are destroyed in reverse order: the dialog, then the model it refers to, then the
// window. The dialog is also a child of the window, so it has to go first or the window would
// delete it and the unique_ptr would delete it again.
struct EditorRig {
  QWidget window;
  DeckLayout layout = defaultDeckLayout();
  ControlProfileBindings bindings;
  std::unique_ptr<SetupEditorModel> model;
  std::unique_ptr<SetupEditorDialog> dialog;

  // The layout and bindings have to be filled in before this call, since the model is constructed
  // from them here.
  void open() {
    window.resize(1280, 900);
    model = std::make_unique<SetupEditorModel>("KESTREL", layout, bindings, robotProfiles());
    dialog = std::make_unique<SetupEditorDialog>(*model, &window);
    window.show();
  }
};

}  // namespace

class TestSetupEditorDialog : public QObject {
  Q_OBJECT
 private slots:
  void removeRowOutlivesItsClick();
  void typingKeepsFocus();
  void repickUnassigned();
  void duplicateIdsEditOneRow();
  void toggleShowsOffProfile();
  void servoKindSwitch();
  void backdropCloses();
  void peerTextIsOneLine();
  void tabStaysInside();
  void automaticBindingsMarkedAndBound();
  void assistiveActionsAreClicks_data();
  void assistiveActionsAreClicks();
};

void TestSetupEditorDialog::removeRowOutlivesItsClick() {
  EditorRig rig;
  rig.layout.shortcuts = {row("a", "Q"), row("b", "E")};
  rig.open();
  QPointer<QWidget> second = rig.dialog->shortcutRows().at(1).row;
  QPushButton* remove = rig.dialog->shortcutRows().at(0).remove;
  remove->click();
  QVERIFY(second);  // nothing destroyed inside the click
  QCOMPARE(rig.model->layout().shortcuts.size(), 1);
  QCOMPARE(rig.model->layout().shortcuts.at(0).key, "E");
  settle();
  // Removing a row rebuilds the others too: even the surviving row's old widget is gone. Pointers
  // taken before settle() are therefore stale, and the rows are fetched again below.
  QVERIFY(!second);
  QCOMPARE(rig.dialog->shortcutRows().size(), 1);
  QCOMPARE(rig.dialog->shortcutRows().at(0).key->currentText(), "E");
  QCOMPARE(rig.dialog->shortcutRows().at(0).remove->accessibleName(), "Remove E shortcut");
}

void TestSetupEditorDialog::typingKeepsFocus() {
  EditorRig rig;
  rig.layout.shortcuts = {row("a", "Q")};
  rig.open();
  rig.model->setTab(SetupEditorModel::Tab::Keyboard);
  settle();
  QLineEdit* label = rig.dialog->shortcutRows().at(0).label;
  rig.window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&rig.window));
  label->setFocus();
  QVERIFY(label->hasFocus());
  QSignalSpy layouts(rig.model.get(), &SetupEditorModel::layoutChanged);
  QTest::keyClicks(label, "FOG ");
  settle();
  QCOMPARE(layouts.size(), 4);  // one whole layout per key
  // The trailing space is kept. Trimming on each key would swallow the space between two words as
  // it is typed.
  QCOMPARE(rig.model->layout().shortcuts.at(0).label, "FOG ");
  // The same line edit has to be there after four layout changes. A rebuild as on removal would
  // lose the focus and the cursor position in the middle of a word.
  QCOMPARE(rig.dialog->shortcutRows().at(0).label, label);
  QVERIFY(label->hasFocus());
  QCOMPARE(label->cursorPosition(), 4);
}

void TestSetupEditorDialog::repickUnassigned() {
  EditorRig rig;
  rig.bindings.set(controls::kServoAngle, "arm.pulse");  // not hold-capable: not listed
  rig.open();
  QComboBox* angle = rig.dialog->bindingCombo("servo.angle");
  // The stored profile is not among the entries, so the selector shows "Unassigned" although the
  // control is still bound.
  QCOMPARE(angle->currentText(), "Unassigned");
  // A screen reader hears the selector by what it selects, the entry as its value.
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(angle);
  QVERIFY(!angle->accessibleName().isEmpty());
  QCOMPARE(a->text(QAccessible::Name), angle->accessibleName());
  QCOMPARE(a->text(QAccessible::Value), "Unassigned");
  QSignalSpy spy(rig.model.get(), &SetupEditorModel::bindingChanged);
  // Picks the entry already shown, which changes no index. Only activated() reports it, so a
  // dialog listening for index changes would leave the hidden binding in place.
  activate(angle, "");
  QCOMPARE(spy.size(), 1);
  QVERIFY(!rig.model->bindings().isBound("servo.angle"));
}

void TestSetupEditorDialog::duplicateIdsEditOneRow() {
  EditorRig rig;
  rig.layout.shortcuts = {row("dup", "Q"), row("dup", "E")};
  rig.open();
  // Both rows have the id "dup", so the edit has to go by the row's position; a lookup by id would
  // change the first row instead.
  activate(rig.dialog->shortcutRows().at(1).profile, "fog");
  settle();
  QCOMPARE(rig.model->layout().shortcuts.at(0).profileId, "");
  QCOMPARE(rig.model->layout().shortcuts.at(1).profileId, "fog");
  QCOMPARE(rig.dialog->shortcutRows().at(0).profile->currentData().toString(), "");
}

void TestSetupEditorDialog::toggleShowsOffProfile() {
  EditorRig rig;
  rig.layout.shortcuts = {row("a", "Q", "blink")};
  rig.open();
  rig.model->setTab(SetupEditorModel::Tab::Keyboard);
  QPointer<QComboBox> behavior = rig.dialog->shortcutRows().at(0).behavior;
  activate(behavior, "toggle");
  settle();
  // The selector whose change caused the refresh is still alive, so changing the behavior updates
  // the row in place instead of rebuilding it.
  QVERIFY(behavior);
  const auto& r = rig.dialog->shortcutRows().at(0);
  QCOMPARE(r.profileTitle->text(), "ON PROFILE");
  QVERIFY(r.offBox->isVisible());
  QVERIFY(r.note->isVisible());
  activate(r.offProfile, "fog");
  activate(r.behavior, "hold");
  settle();
  QVERIFY(!r.offBox->isVisible());
  QVERIFY(!r.note->isVisible());
  // Going back to "hold" only hides the off profile. The choice stays in the layout and is there
  // if the row becomes a toggle again.
  QCOMPARE(rig.model->layout().shortcuts.at(0).offProfileId, "fog");
}

void TestSetupEditorDialog::servoKindSwitch() {
  EditorRig rig;
  rig.bindings.set(controls::kServoAngle, "arm.pulse");
  rig.open();
  QVERIFY(rig.dialog->servoCombo("servo.position_1"));
  // servoCombo() returns null for a control that the current servo kind does not use, so it also
  // tells which kind is on show.
  QVERIFY(!rig.dialog->servoCombo("servo.angle"));
  QSignalSpy layouts(rig.model.get(), &SetupEditorModel::layoutChanged);
  const auto choices = rig.dialog->findChildren<QPushButton*>();
  QPushButton* slider = nullptr;
  for (QPushButton* b : choices)
    if (b->accessibleName() == "Angle slider") slider = b;
  QVERIFY(slider);
  slider->click();
  settle();
  QCOMPARE(layouts.size(), 1);
  QComboBox* angle = rig.dialog->servoCombo("servo.angle");
  QVERIFY(angle);
  // The same unfit binding that bindingCombo() shows as "Unassigned" in repickUnassigned() is
  // named here and marked unavailable.
  QCOMPARE(angle->currentText(), "arm.pulse (unavailable)");
  QVERIFY(!rig.dialog->servoCombo("servo.position_1"));
}

void TestSetupEditorDialog::backdropCloses() {
  EditorRig rig;
  rig.open();
  QSignalSpy closes(rig.dialog.get(), &SetupEditorDialog::closeRequested);
  // A click within the panel must not close the editor. The next one lands on the outer widget
  // near its corner, outside the panel, and does.
  QTest::mouseClick(rig.dialog->dialog(), Qt::LeftButton, {}, QPoint(30, 30));
  QCOMPARE(closes.size(), 0);
  QTest::mouseClick(rig.dialog.get(), Qt::LeftButton, {}, QPoint(3, 3));
  QCOMPARE(closes.size(), 1);
}

void TestSetupEditorDialog::peerTextIsOneLine() {
  EditorRig rig;
  rig.layout.servo.kind = DeckWidgetKind::Native;
  rig.open();
  QComboBox* position = rig.dialog->servoCombo("servo.position_1");
  // The direction override and the line break each become a space, which with the space after the
  // override makes two before PULSE. The markup stays as literal characters.
  QCOMPARE(position->itemText(position->findData("arm.pulse")), "ARM  PULSE <b>x</b>");
}

void TestSetupEditorDialog::tabStaysInside() {
  EditorRig rig;
  rig.layout.shortcuts = {row("a", "Q")};
  auto* behind = new QPushButton("SETUP", &rig.window);  // a key of the deck under the editor
  rig.open();
  rig.model->setTab(SetupEditorModel::Tab::Keyboard);
  settle();
  rig.window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&rig.window));
  rig.dialog->shortcutRows().at(0).label->setFocus();
  QSet<QWidget*> visited;
  // Walks 30 steps forward and then 30 back, checking each stop, so the focus has to wrap round at
  // both ends of the dialog rather than move on to the window behind.
  for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
    for (int i = 0; i < 30; ++i) {
      QTest::keyClick(QApplication::focusWidget(), key);
      QWidget* focus = QApplication::focusWidget();
      // With no focus widget at all isAncestorOf() is false, so losing the focus fails here too
      // and is reported as "none".
      QVERIFY2(rig.dialog->dialog()->isAncestorOf(focus), focus ? qPrintable(focus->objectName()) : "none");
      visited.insert(focus);
    }
  }
  QVERIFY(!behind->hasFocus());
  // The row's fields and the dialog's keys are all reached.
  QVERIFY(visited.contains(rig.dialog->shortcutRows().at(0).label));
  QVERIFY(visited.contains(rig.dialog->shortcutRows().at(0).key));
  QVERIFY(visited.contains(rig.dialog->addShortcutButton()));
  QVERIFY(visited.contains(rig.dialog->tabButton(SetupEditorModel::Tab::Widgets)));
}

// Bindings the deck made by convention show their profile and "AUTOMATIC"; BIND MATCHING PROFILES
// asks the deck to store them, and is off when there is nothing to store.
void TestSetupEditorDialog::automaticBindingsMarkedAndBound() {
  EditorRig rig;
  rig.bindings.set("auxlight_1", "fog");  // the deck's bindings, automatic ones included
  rig.bindings.set("auxlight_2", "blink");
  rig.open();
  // The set names the controls bound by convention; the flag says whether there is anything to
  // store. Only auxlight_1 gets the mark, though auxlight_2 is bound as well.
  rig.model->setConventional({"auxlight_1"}, true);
  rig.model->setTab(SetupEditorModel::Tab::Profiles);
  settle();
  QSignalSpy asked(rig.model.get(), &SetupEditorModel::bindMatchingRequested);
  QCOMPARE(rig.dialog->bindingCombo("auxlight_1")->currentData().toString(), QString("fog"));
  QVERIFY(rig.dialog->automaticMark("auxlight_1")->isVisible());
  QVERIFY(!rig.dialog->automaticMark("auxlight_2")->isVisible());
  QPushButton* bind = rig.dialog->bindMatchingButton();
  QVERIFY(bind->isVisible() && bind->isEnabled());
  QTest::mouseClick(bind, Qt::LeftButton);
  QCOMPARE(asked.count(), 1);

  rig.model->setConventional({}, false);
  settle();
  QVERIFY(!rig.dialog->automaticMark("auxlight_1")->isVisible());
  QVERIFY(!bind->isEnabled());
  // Goes past the disabled button straight to the model, which has to hold the request back
  // itself: the count stays at 1.
  rig.model->bindMatchingProfiles();
  QCOMPARE(asked.count(), 1);
}

// Widgets need a QApplication, which this macro creates when Qt Widgets is used; the guiless
// variant would not. The two test functions defined after it are already declared in the class.
QTEST_MAIN(TestSetupEditorDialog)
#include "test_setupeditordialog.moc"

// What an assistive tool sees of the editor and does with it: a modal dialog; its tabs are page
// tabs named without their glyphs whose Press picks the page; the servo kinds are choices whose
// Toggle installs the kind as a click does (never a check flipped alone); selectors are
// labelled by their captions.
void TestSetupEditorDialog::assistiveActionsAreClicks_data() {
  QTest::addColumn<QString>("target");
  QTest::addColumn<QString>("action");
  QTest::newRow("Keyboard tab, Press") << "Keyboard" << QAccessibleActionInterface::pressAction();
  QTest::newRow("Angle slider, Toggle") << "Angle slider" << QAccessibleActionInterface::toggleAction();
  // A choice offers both actions, and each has to end in the same result as a click.
  QTest::newRow("Angle slider, Press") << "Angle slider" << QAccessibleActionInterface::pressAction();
}

void TestSetupEditorDialog::assistiveActionsAreClicks() {
  QFETCH(QString, target);
  QFETCH(QString, action);
  EditorRig rig;
  rig.open();
  QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(rig.dialog.get());
  QCOMPARE(dialog->role(), QAccessible::Dialog);
  QVERIFY(dialog->state().modal);
  QPushButton* button = nullptr;
  for (QPushButton* b : rig.dialog->findChildren<QPushButton*>())
    if (b->accessibleName() == target) button = b;
  QVERIFY(button);
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
  QCOMPARE(a->role(), target == "Keyboard" ? QAccessible::PageTab : QAccessible::RadioButton);
  QVERIFY(a->actionInterface()->actionNames().contains(action));
  QSignalSpy layouts(rig.model.get(), &SetupEditorModel::layoutChanged);
  a->actionInterface()->doAction(action);
  settle();
  if (target == "Keyboard") {
    QCOMPARE(rig.model->tab(), SetupEditorModel::Tab::Keyboard);
    QVERIFY(a->state().selected);
    QVERIFY(!QAccessible::queryAccessibleInterface(rig.dialog->tabButton(SetupEditorModel::Tab::Widgets))
                 ->state()
                 .selected);
  } else {
    // Exactly one layout change: an action that only flipped the check would give none, and one
    // that installed the kind twice would give two.
    QCOMPARE(layouts.size(), 1);
    QCOMPARE(rig.model->layout().servo.kind, DeckWidgetKind::ServoSlider);
    QVERIFY(a->state().checked);
  }
  // A binding's selector is labelled by its caption.
  QComboBox* forward = rig.dialog->bindingCombo("motion.forward");
  // Asks for the objects that label the selector. Exactly one is expected, so a second caption
  // tied to it fails the test as a missing one does.
  const auto labels = QAccessible::queryAccessibleInterface(forward)->relations(QAccessible::Label);
  QCOMPARE(labels.size(), 1);
  QCOMPARE(labels.first().first->text(QAccessible::Name), QString("FORWARD"));
}
