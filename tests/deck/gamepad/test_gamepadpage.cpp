// The setup editor's GAMEPAD tab with a virtual SDL pad: the live readings, the mapping edited
// from the keyboard's widgets and from the pad (LEARN), and APPLY as the only way to the mapping
// that drives. PELORIN_SCREENSHOT_DIR set: the tab is saved as gamepad-tab.png there.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include "../deckrig.h"
#include "core/clock.h"
#include "deck/gamepad/gamepaddrive.h"
#include "deck/gamepad/gamepadeditormodel.h"
#include "deck/gamepad/gamepadindicator.h"
#include "deck/gamepad/gamepadsetuppage.h"
#include "deck/gamepad/gamepadstore.h"
#include "deck/gamepad/sdlgamepads.h"
#include "deck/videobezel.h"
#include "profiles/setupeditordialog.h"
#include "store/localstore.h"
#include "virtualpad.h"

using namespace pelorin;
using namespace pelorin::deck::gamepad;

namespace {

// The members depend on each other in this order: the store opens its file inside dir, pads runs
// on clock, and editor works on mappings. The order must stay, because C++ builds members top down
// and destroys them bottom up. The pad sits in a unique_ptr so that a test can unplug it with
// reset().
struct PageRig {
  QTemporaryDir dir;
  store::LocalStore store{dir.filePath("store.sqlite")};
  core::ManualClock clock;
  SdlGamepads pads{clock};
  GamepadStore mappings{store, "op-1"};
  GamepadEditorModel editor{mappings};
  std::unique_ptr<padfake::VirtualPad> pad = std::make_unique<padfake::VirtualPad>();

  // Time moves only when a test asks for it, so no test sleeps. The default covers two pump
  // periods.
  void pump(int ms = 2 * SdlGamepads::kPumpMs) { clock.advance(ms); }
  // Long enough for a pad plugged in beforehand to be found, to settle and to be read once.
  void settle() { pump(SdlGamepads::kHotplugMs + SdlGamepads::kSettleMs + SdlGamepads::kPumpMs); }
};

// Searches the whole widget tree and returns the first T with that accessible name, or nullptr.
// The accessible names are therefore part of what these tests pin: renaming one on the page means
// changing it here too.
template <typename T>
T* named(QWidget& root, const QString& accessible) {
  for (T* w : root.findChildren<T*>())
    if (w->accessibleName() == accessible) return w;
  return nullptr;
}

}  // namespace

class TestGamepadPage : public QObject {
  Q_OBJECT

 private slots:
  // Silences only the info level of the pelorin categories; warnings still reach the test output.
  void initTestCase() { QLoggingCategory::setFilterRules("pelorin.*.info=false"); }

  void showsThePadLive() {
    PageRig r;
    GamepadSetupPage page(r.editor, r.pads);
    r.settle();
    QVERIFY(page.findChildren<QLabel*>().size() > 0);
    bool listed = false;
    for (QLabel* l : page.findChildren<QLabel*>()) listed |= l->text() == "PAD 1 // PELORIN TEST PAD // DRIVING";
    QVERIFY(listed);
    r.pad->axis("lefty", -20000);
    r.pump();
    // The raw value and the value derived from it stand side by side. -20000 / 32768 would be
    // -0.61, so the -0.54 is not the plain ratio.
    QCOMPARE(page.axisText(1), QString("LEFTY         -20000  → -0.54"));
    QCOMPARE(page.axisText(4), QString("LEFTTRIGGER        0"));
    // Destroying the virtual pad unplugs it. Only pump() follows, not settle(), so the page has to
    // drop a lost pad without the hotplug wait.
    r.pad.reset();
    r.pump();
    // listed is true from the first search and is now ANDed: it stays true only if no label still
    // names the pad as driving.
    for (QLabel* l : page.findChildren<QLabel*>()) listed &= l->text() != "PAD 1 // PELORIN TEST PAD // DRIVING";
    QVERIFY(listed);
  }

  // A profile shown or edited changes nothing that drives; APPLY does.
  void applyIsTheOnlyWayToTheLiveMapping() {
    PageRig r;
    GamepadSetupPage page(r.editor, r.pads);
    // With a new store the profile shown equals the live mapping, so there is nothing to apply.
    QVERIFY(!page.applyButton()->isEnabled());
    named<QPushButton>(page, "New gamepad profile")->click();
    QCOMPARE(r.editor.selected(), QString("PROFILE 2"));
    QSpinBox* threshold = named<QSpinBox>(page, "Direction threshold");
    QVERIFY(threshold);
    threshold->setFocus();
    // Selecting the old text makes the typed digits replace it. The box counts in percent, so 80
    // becomes 0.8 in the mapping, and that without Enter or a change of focus.
    threshold->selectAll();
    QTest::keyClicks(threshold, "80");
    QCOMPARE(r.editor.mapping().threshold, 0.8);
    named<QCheckBox>(page, "Y inverted")->click();
    QVERIFY(r.editor.mapping().y.inverted);
    named<QCheckBox>(page, "Drive power from the stick's deflection")->click();
    QVERIFY(r.editor.mapping().deflectionPower);
    // Three edits were made, yet the live mapping still equals a default-constructed one.
    QCOMPARE(r.mappings.live(), GamepadMapping{});
    QVERIFY(page.applyButton()->isEnabled());
    // Another profile shown: still nothing applied.
    page.profileCombo()->setCurrentIndex(0);
    // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex(), so
    // the test emits it itself.
    emit page.profileCombo()->activated(0);
    QCOMPARE(r.editor.selected(), QString("DEFAULT"));
    QCOMPARE(r.mappings.live(), GamepadMapping{});
    QVERIFY(!page.applyButton()->isEnabled());
    page.profileCombo()->setCurrentIndex(1);
    emit page.profileCombo()->activated(1);
    // PROFILE 2 kept its unapplied edits while DEFAULT was shown, so it differs from the live
    // mapping again.
    QVERIFY(page.applyButton()->isEnabled());
    page.applyButton()->click();
    QCOMPARE(r.mappings.live().threshold, 0.8);
    QVERIFY(r.mappings.live().y.inverted);
    QVERIFY(r.mappings.live().deflectionPower);
    QCOMPARE(r.mappings.profiles().applied, QString("PROFILE 2"));
    QVERIFY(!page.applyButton()->isEnabled());
  }

  void learnsButtonsFromThePad() {
    PageRig r;
    GamepadSetupPage page(r.editor, r.pads);
    r.settle();
    named<QPushButton>(page, "Learn the brake from the pad")->click();
    QCOMPARE(r.editor.learning(), GamepadEditorModel::Learn::Brake);
    r.pad->button("y", true);
    r.pump();
    QCOMPARE(r.editor.mapping().brakeButton, QString("y"));
    // Compares the item's data, which holds the button's SDL name, and not the text shown; the
    // combo box has to follow a change made from the pad.
    QCOMPARE(named<QComboBox>(page, "brake")->currentData().toString(), QString("y"));
    // The button goes up first, so that the second LEARN sees a new press of the same button.
    r.pad->button("y", false);
    r.pump();
    // The dead-man button taken from the brake's: the brake is left without one.
    named<QPushButton>(page, "Learn the dead-man from the pad")->click();
    r.pad->button("y", true);
    r.pump();
    QCOMPARE(r.editor.mapping().deadManButton, QString("y"));
    QCOMPARE(r.editor.mapping().brakeButton, QString());
    // One captured button ends the learning, so later presses only drive.
    QCOMPARE(r.editor.learning(), GamepadEditorModel::Learn::None);
  }

  // The pad on the head-up display: shown while a pad drives, armed or waiting for rest, the
  // dead-man button.
  void indicatorOnTheHud() {
    deckfake::DeckRig rig;
    rig.online();
    SdlGamepads pads(rig.clock);
    GamepadDrive drive;
    GamepadMapping m;
    m.deadManButton = "rightshoulder";
    drive.setMapping(m);
    rig.deck->addInputSource(&drive);
    connectGamepad(pads, drive);
    deck::VideoBezel bezel(*rig.deck);
    bezel.resize(800, 500);
    GamepadIndicator indicator(drive, pads, bezel);
    auto settle = [&] { rig.clock.advance(SdlGamepads::kHotplugMs + SdlGamepads::kSettleMs + SdlGamepads::kPumpMs); };
    settle();
    QVERIFY(indicator.isHidden());
    auto pad = std::make_unique<padfake::VirtualPad>();
    // The stick is already deflected when the pad is first found; the drive must then ask for
    // release instead of arming.
    pad->axis("lefty", -30000);
    settle();
    QVERIFY(!indicator.isHidden());
    QCOMPARE(indicator.statusText(), QString("PAD 1/1 // RELEASE TO ARM\nDEAD-MAN UP"));
    // Each value set is a reading of its own (the pad's events come one by one).
    pad->button("rightshoulder", true);
    pad->axis("lefty", 0);
    rig.clock.advance(SdlGamepads::kPumpMs);
    // The stick is at zero but the dead-man button is down, and the pad still does not arm: rest
    // includes that button. Releasing it below is what arms.
    QCOMPARE(indicator.statusText(), QString("PAD 1/1 // RELEASE TO ARM\nDEAD-MAN HELD"));
    pad->button("rightshoulder", false);
    rig.clock.advance(SdlGamepads::kPumpMs);
    QCOMPARE(indicator.statusText(), QString("PAD 1/1 // ARMED\nDEAD-MAN UP"));
    QVERIFY(bezel.pictureRect().contains(indicator.geometry()));
    pad.reset();
    rig.clock.advance(SdlGamepads::kPumpMs);
    QVERIFY(indicator.isHidden());
  }

  // The tab inside the setup editor, as the deck opens it.
  void inTheSetupEditor() {
    PageRig r;
    QWidget host;
    host.resize(1280, 800);
    profiles::SetupEditorModel model("Marlin", {}, {}, {});
    profiles::SetupEditorDialog dialog(model, &host);
    dialog.addGamepadPage(new GamepadSetupPage(r.editor, r.pads));
    QPushButton* tab = dialog.tabButton(profiles::SetupEditorModel::Tab::Gamepad);
    QVERIFY(tab);
    QCOMPARE(tab->text(), QString("◎ GAMEPAD"));
    tab->click();
    // Brings the dialog up to date at once, so the tab's checked state can be read without running
    // the event loop.
    dialog.refreshNow();
    QCOMPARE(model.tab(), profiles::SetupEditorModel::Tab::Gamepad);
    QVERIFY(tab->isChecked());
    const QString dir = qEnvironmentVariable("PELORIN_SCREENSHOT_DIR");
    // Without the variable the test ends here and no window is shown. With it, the pad gets
    // deflections and a held button so that the picture has live readings.
    if (!dir.isEmpty()) {
      r.settle();
      r.pad->axis("lefty", -21000);
      r.pad->axis("leftx", 9000);
      r.pad->button("a", true);
      r.pump();
      host.show();
      QVERIFY(QTest::qWaitForWindowExposed(&host));
      dialog.refreshNow();
      QVERIFY(host.grab().save(dir + "/gamepad-tab.png"));
    }
  }
};

// The moc file has to be included after the class, since Q_OBJECT is used in a .cpp file.
QTEST_MAIN(TestGamepadPage)
#include "test_gamepadpage.moc"
