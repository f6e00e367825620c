// The deck's widget and its application-level key filter, offscreen with a recording link: keys
// reach the deck at the window whatever has the focus, Space never clicks a focused button,
// releases match the physical key, auto-repeat pairs do nothing, and the widget shows the model.

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QWindow>
#include <QtTest>

#include "deck/deckcapture.h"
#include "deck/deckscreen.h"
#include "deck/keycapbutton.h"
#include "deck/keycapgroup.h"
#include "deck/lightpanel.h"
#include "deck/rosterpicker.h"
#include "deck/servopanel.h"
#include "deck/speakerdialog.h"
#include "deck/terminal/scannerpanel.h"
#include "deck/terminal/vostrelterminalmodel.h"
#include "deck/tumblerswitch.h"
#include "deck/videobezel.h"
#include "deckrig.h"
#include "profiles/setupeditordialog.h"
#include "profiles/setupeditormodel.h"
#include "shell/physicalkeys.h"
#include "shell/soundmanager.h"
#include "shell/theme.h"
#include "shellfakes.h"

using namespace pelorin;
using namespace deckfake;

namespace {

const QString kFwdOn = "profile_command motion.forward on 100";
const QString kFwdOff = "profile_command motion.forward off";

// A key event as the platform delivers it: to the window, with its scan code.
void sendKey(QWidget& w, QEvent::Type type, int key, quint32 scanCode, bool autoRepeat = false,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent e(type, key, modifiers, scanCode, 0, 0, key == Qt::Key_Space ? QStringLiteral(" ") : QString(), autoRepeat);
  QCoreApplication::sendEvent(w.window()->windowHandle(), &e);
}

struct ScreenRig {
  DeckRig rig;
  std::unique_ptr<deck::DeckScreen> screen;

  explicit ScreenRig(bool withMedia = false, shell::SoundManager* sound = nullptr,
                     shell::PhysicalKeys* keys = nullptr) {
    rig.withMedia = withMedia;
    rig.open();
    screen = std::make_unique<deck::DeckScreen>(std::move(rig.deck), sound, nullptr, nullptr, keys);
    screen->resize(1600, 900);
    screen->show();
    screen->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(screen.get()));
    model().setWindowActive(true);
    link().connectNow();
    link().setOnline(true);
  }
  ~ScreenRig() { screen.reset(); }
  deck::DeckModel& model() const { return screen->model(); }
  FakeDeckLink& link() const { return *static_cast<FakeDeckLink*>(model().link()); }
};

deck::DeckMediaState mediaReport() {
  deck::DeckMediaState s;
  s.available = true;
  s.video = true;
  s.robotAudio = true;
  s.speakerReady = true;
  s.profiles = {"544p25", "720p30"};
  s.status = "Video connected";
  s.requestedVolume = 40;
  return s;
}

// Counts what the deck asks of the capture service.
class CountingCapture final : public deck::DeckCapture {
 public:
  bool isRecording() const override { return recording; }
  std::optional<QString> startRecording(const QString&) override {
    ++starts;
    recording = true;
    return std::nullopt;
  }
  void stopRecording() override { recording = false; }
  qint64 recordedBytes() const override { return 0; }
  QString currentFile() const override { return {}; }
  void setText(const QString&) override {}
  void jpegFrame(const QByteArray&) override {}
  void takeStill(const deck::StillRequest&) override { ++stills; }
  void openFolder() override {}
  void setDeck(const QString&) override {}
  bool recording = false;
  int starts = 0;
  int stills = 0;
};

}  // namespace

class TestDeckScreen : public QObject {
  Q_OBJECT

 private slots:
  // W held, a click into the chat composer, W up (typed into the composer's window): stopped.
  void releaseReachesTheDeckFromATextField() {
    ScreenRig s;
    const auto mark = s.rig.journal.mark();
    sendKey(*s.screen, QEvent::KeyPress, Qt::Key_W, 25);
    s.screen->composer()->setFocus();
    QTest::mouseClick(s.screen->composer(), Qt::LeftButton);
    sendKey(*s.screen, QEvent::KeyPress, Qt::Key_W, 25, true);  // repeats go to the field, not the deck
    sendKey(*s.screen, QEvent::KeyRelease, Qt::Key_W, 25);
    QCOMPARE(s.rig.journal.profileTexts(mark), (QStringList{kFwdOn, kFwdOff}));
    // A press in the field types and drives nothing.
    sendKey(*s.screen, QEvent::KeyPress, Qt::Key_S, 39);
    sendKey(*s.screen, QEvent::KeyRelease, Qt::Key_S, 39);
    QCOMPARE(s.rig.journal.profileTexts(mark).size(), 2);
  }

  // Space brakes; a focused button does not fire on it.
  void spaceNeverClicksAFocusedButton() {
    ScreenRig s;
    QPushButton* setup = nullptr;
    for (QPushButton* b : s.screen->findChildren<QPushButton*>())
      if (b->text() == "SETUP") setup = b;
    QVERIFY(setup);
    setup->setFocus();
    QSignalSpy clicks(setup, &QPushButton::clicked);
    sendKey(*s.screen, QEvent::KeyPress, Qt::Key_Space, 65);
    QVERIFY(s.model().controls().brakeEngaged());
    sendKey(*s.screen, QEvent::KeyRelease, Qt::Key_Space, 65);
    QVERIFY(!s.model().controls().brakeEngaged());
    QCOMPARE(clicks.size(), 0);
    QVERIFY(!s.model().setupOpen());
  }

  // The speaker dialog: SPEAKER while driving stops the robot and shows the dialog over the deck;
  // keys stay in it (Tab wraps, W drives nothing), the held key's release still goes through,
  // and each way out (Escape, the backdrop, a sound, media dropping) hides it.
  void speakerDialogIsModalAndClosesEveryWay_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("escape") << "escape";
    QTest::newRow("backdrop") << "backdrop";
    QTest::newRow("sound") << "sound";
    QTest::newRow("sound by Enter") << "sound by Enter";
    QTest::newRow("media drops") << "media";
    QTest::newRow("robot offline") << "offline";
  }
  void speakerDialogIsModalAndClosesEveryWay() {
    QFETCH(QString, how);
    ScreenRig s(true);
    FakeMediaSession& media = *s.link().fakeMedia();
    media.report(mediaReport());
    deck::SpeakerDialog& dialog = *s.screen->speakerDialog();
    QVERIFY(!dialog.isVisible());
    QVERIFY(s.screen->speakerButton()->isEnabled());

    const auto mark = s.rig.journal.mark();
    sendKey(*s.screen, QEvent::KeyPress, Qt::Key_W, 25);
    QTest::mouseClick(s.screen->speakerButton(), Qt::LeftButton);
    QVERIFY(dialog.isVisible());
    const QStringList opened = s.rig.journal.profileTexts(mark);
    QVERIFY2(opened.value(0) == kFwdOn && opened.contains(kFwdOff), qPrintable(opened.join(" | ")));
    QVERIFY(!s.model().controls().anyActive());
    QTRY_VERIFY(dialog.isAncestorOf(QApplication::focusWidget()));
    for (int i = 0; i < 12; ++i) {
      sendKey(*s.screen, QEvent::KeyPress, Qt::Key_Tab, 23);
      sendKey(*s.screen, QEvent::KeyRelease, Qt::Key_Tab, 23);
      QVERIFY(dialog.isAncestorOf(QApplication::focusWidget()));
    }
    sendKey(*s.screen, QEvent::KeyRelease, Qt::Key_W, 25);
    sendKey(*s.screen, QEvent::KeyPress, Qt::Key_S, 39);
    sendKey(*s.screen, QEvent::KeyRelease, Qt::Key_S, 39);
    QCOMPARE(s.rig.journal.profileTexts(mark), opened);

    if (how == "escape") sendKey(*s.screen, QEvent::KeyPress, Qt::Key_Escape, 9);
    if (how == "backdrop") QTest::mouseClick(&dialog, Qt::LeftButton, {}, QPoint(3, 3));
    if (how == "sound") QTest::mouseClick(dialog.soundButtons().first(), Qt::LeftButton);
    if (how == "sound by Enter") {
      dialog.soundButtons().first()->setFocus();
      sendKey(*s.screen, QEvent::KeyPress, Qt::Key_Return, 36);
      sendKey(*s.screen, QEvent::KeyRelease, Qt::Key_Return, 36);
    }
    if (how == "media") media.report(deck::DeckMediaState{});
    if (how == "offline") s.link().setOnline(false);
    QVERIFY(!dialog.isVisible());
    QVERIFY(!s.model().soundDialogOpen());
    QVERIFY(!s.model().isExiting());
    if (how.startsWith("sound")) QVERIFY(media.calls.last().startsWith("play :/assets/sound/"));
    if (how == "escape") QCOMPARE(QApplication::focusWidget(), s.screen->speakerButton());
  }

  // Enter presses a focused button, never a drive control: the pad's keys and BRAKE take no
  // focus, and one given the focus anyway is not pressed by Enter (no drive, no brake).
  void enterNeverDrivesOrBrakes() {
    ScreenRig s;
    const auto mark = s.rig.journal.mark();
    for (QPushButton* b : {s.screen->padButton(hub::Direction::Up), s.screen->brakeButton()}) {
      QCOMPARE(b->focusPolicy(), Qt::NoFocus);
      b->setFocus();
      sendKey(*s.screen, QEvent::KeyPress, Qt::Key_Return, 36);
      sendKey(*s.screen, QEvent::KeyRelease, Qt::Key_Return, 36);
      sendKey(*s.screen, QEvent::KeyPress, Qt::Key_Enter, 104);
      sendKey(*s.screen, QEvent::KeyRelease, Qt::Key_Enter, 104);
    }
    QCOMPARE(s.rig.journal.profileTexts(mark), QStringList());
    QVERIFY(!s.model().controls().brakeEngaged());
    QVERIFY(!s.model().controls().anyActive());
  }

  // SETUP while driving: the robot stops and the real editor covers the deck; a rebinding made
  // there is written through the profile storage and the deck drives the new profile once the
  // editor is closed; the key held across the rebinding starts nothing on release.
  void setupEditorStopsAndRebinds() {
    ScreenRig s;
    QPushButton* setup = nullptr;
    for (QPushButton* b : s.screen->findChildren<QPushButton*>())
      if (b->text() == "SETUP") setup = b;
    QVERIFY(setup);
    const auto mark = s.rig.journal.mark();
    sendKey(*s.screen, QEvent::KeyPress, Qt::Key_W, 25);
    QTest::mouseClick(setup, Qt::LeftButton);
    QVERIFY(s.model().setupOpen());
    QVERIFY(s.screen->setupEditor());
    QVERIFY(s.screen->setupEditor()->isVisible());
    const QStringList opened = s.rig.journal.profileTexts(mark);
    QVERIFY2(opened.value(0) == kFwdOn && opened.contains(kFwdOff), qPrintable(opened.join(" | ")));
    QVERIFY(!s.model().controls().anyActive());
    QVERIFY(!s.model().controls().brakeEngaged());

    s.screen->setupEditorModel()->chooseBinding("motion.forward", "beacon");
    QCOMPARE(s.rig.storage.readBindings(s.rig.robotId).value.profileFor("motion.forward"), QString("beacon"));
    QCOMPARE(s.model().controls().bindings().profileFor("motion.forward"), QString("beacon"));
    QCOMPARE(s.screen->setupEditorModel()->bindings().profileFor("motion.forward"), QString("beacon"));
    sendKey(*s.screen, QEvent::KeyRelease, Qt::Key_W, 25);
    QCOMPARE(s.rig.journal.profileTexts(mark), opened);
    // A layout edit is adopted by the deck and written whole.
    const profiles::DeckLayout before = s.model().controls().layout();
    s.screen->setupEditorModel()->addShortcut();
    QVERIFY(s.model().controls().layout() != before);
    QCOMPARE(s.model().controls().layout(), s.screen->setupEditorModel()->layout());
    QCOMPARE(s.rig.storage.readDeckLayout(s.rig.robotId).value, s.model().controls().layout());

    sendKey(*s.screen, QEvent::KeyPress, Qt::Key_Escape, 9);
    QVERIFY(!s.model().setupOpen());
    QVERIFY(!s.screen->setupEditor());
    QVERIFY(!s.model().isExiting());
    const auto drive = s.rig.journal.mark();
    sendKey(*s.screen, QEvent::KeyPress, Qt::Key_W, 25);
    sendKey(*s.screen, QEvent::KeyRelease, Qt::Key_W, 25);
    const QStringList driven = s.rig.journal.profileTexts(drive);
    QVERIFY2(driven.size() == 2 && driven[0].startsWith("profile_command beacon on") &&
                 driven[1] == "profile_command beacon off",
             qPrintable(driven.join(" | ")));
  }

  // A chat request makes the comms terminal take the keys: the drive key held before still stops
  // on its release, presses drive nothing and Escape closes the terminal without leaving the deck;
  // RELINK resets the terminal and hands the keys back.
  void terminalTakesPressesButNeverReleases() {
    ScreenRig s;
    terminal::VostrelTerminalModel& term = s.screen->terminal();
    QVERIFY(term.canScan());
    const auto mark = s.rig.journal.mark();
    sendKey(*s.screen, QEvent::KeyPress, Qt::Key_W, 25);
    term.onChatIncoming({{"request_id", "rq-1"}, {"sender_device_id", "dev-9"}, {"kind", "chat"}});
    QVERIFY(term.isVisible());
    QVERIFY(s.model().terminalVisible());
    sendKey(*s.screen, QEvent::KeyRelease, Qt::Key_W, 25);
    QCOMPARE(s.rig.journal.profileTexts(mark), (QStringList{kFwdOn, kFwdOff}));
    const quint64 activity = term.activity();
    for (auto [key, scan] : {std::pair{Qt::Key_W, 25u}, std::pair{Qt::Key_Up, 111u}, std::pair{Qt::Key_Space, 65u}}) {
      sendKey(*s.screen, QEvent::KeyPress, key, scan);
      sendKey(*s.screen, QEvent::KeyRelease, key, scan);
    }
    QCOMPARE(s.rig.journal.profileTexts(mark).size(), 2);
    QVERIFY(term.activity() > activity);  // the presses reached the terminal
    // Escape closes the terminal (declining the chat) and stays on the deck.
    sendKey(*s.screen, QEvent::KeyPress, Qt::Key_Escape, 9);
    sendKey(*s.screen, QEvent::KeyRelease, Qt::Key_Escape, 9);
    QVERIFY(!s.model().isExiting());
    QVERIFY(!term.isVisible());
    QVERIFY(!term.incomingChat());

    term.onChatIncoming({{"request_id", "rq-2"}, {"sender_device_id", "dev-9"}, {"kind", "chat"}});
    QVERIFY(term.isVisible());
    s.model().relink();
    s.rig.clock.advance(deck::DeckModel::kRelinkDelayMs);
    QVERIFY(!term.isVisible());
    QVERIFY(!s.model().terminalVisible());
    s.link().connectNow();
    s.link().setOnline(true);
    QVERIFY(term.canScan());
    const auto drive = s.rig.journal.mark();
    sendKey(*s.screen, QEvent::KeyPress, Qt::Key_W, 25);
    sendKey(*s.screen, QEvent::KeyRelease, Qt::Key_W, 25);
    QCOMPARE(s.rig.journal.profileTexts(drive), (QStringList{kFwdOn, kFwdOff}));
    s.model().toggleStandby();
    QVERIFY(!term.canScan());
  }

  // With the console's sound manager the deck shows the scanner panel; SCAN DEVICES follows the
  // controls (standby disables it); the deck closes with the panel in place.
  void scannerPanelFollowsTheControls() {
    RecordingOutput::Log sounds;
    shell::SoundManager sound(std::make_unique<RecordingOutput>(&sounds));
    ScreenRig s(false, &sound);
    terminal::ScannerPanel* panel = s.screen->scanner();
    QVERIFY(panel);
    QVERIFY(panel->isVisible());
    QVERIFY(s.screen->terminal().canScan());
    s.model().toggleStandby();
    QVERIFY(!s.screen->terminal().canScan());
    s.model().toggleStandby();
    QVERIFY(s.screen->terminal().canScan());
    s.screen.reset();
  }

  // The release matches the physical key: Shift or a layout change in between cannot strand it.
  void releaseMatchesTheScanCode() {
    ScreenRig s;
    const auto mark = s.rig.journal.mark();
    sendKey(*s.screen, QEvent::KeyPress, Qt::Key_W, 25);
    sendKey(*s.screen, QEvent::KeyRelease, Qt::Key_Z, 25, false, Qt::ShiftModifier);
    QCOMPARE(s.rig.journal.profileTexts(mark), (QStringList{kFwdOn, kFwdOff}));
  }

  // Auto-repeat release/press pairs change nothing: one start, one stop.
  void autoRepeatPairsAreIgnored() {
    ScreenRig s;
    const auto mark = s.rig.journal.mark();
    sendKey(*s.screen, QEvent::KeyPress, Qt::Key_Up, 111);
    for (int i = 0; i < 5; ++i) {
      sendKey(*s.screen, QEvent::KeyRelease, Qt::Key_Up, 111, true);
      sendKey(*s.screen, QEvent::KeyPress, Qt::Key_Up, 111, true);
    }
    QVERIFY(s.model().controls().isActive(hub::Direction::Up));
    sendKey(*s.screen, QEvent::KeyRelease, Qt::Key_Up, 111);
    QCOMPARE(s.rig.journal.profileTexts(mark), (QStringList{kFwdOn, kFwdOff}));
  }

  // A key already down when something begins starts nothing until it is let go and pressed again,
  // whatever its repeats look like (the X server's repeats come as unmarked presses).
  void heldKeyStartsNothingUntilPressedAgain_data() {
    QTest::addColumn<QString>("moment");
    QTest::newRow("new connection") << "connection";
    QTest::newRow("robot online again") << "online";
    QTest::newRow("overlay closed") << "overlay";
    QTest::newRow("focus back") << "focus";
    QTest::newRow("deck opened") << "deck";
  }
  void heldKeyStartsNothingUntilPressedAgain() {
    QFETCH(QString, moment);
    // The application's key state, from before the deck (as the console keeps it from its start).
    shell::PhysicalKeys keys([] { return std::nullopt; });
    QWidget menu;  // the screen before the deck
    std::unique_ptr<ScreenRig> s;
    if (moment == "deck") {
      menu.show();
      QVERIFY(QTest::qWaitForWindowExposed(&menu));
      sendKey(menu, QEvent::KeyPress, Qt::Key_W, 25);
      s = std::make_unique<ScreenRig>(false, nullptr, &keys);
    } else {
      s = std::make_unique<ScreenRig>(false, nullptr, &keys);
      sendKey(*s->screen, QEvent::KeyPress, Qt::Key_W, 25);
      QVERIFY(s->model().controls().isActive(hub::Direction::Up));
    }
    const auto mark = s->rig.journal.mark();
    const auto repeats = [&] {
      for (int i = 0; i < 4; ++i) sendKey(*s->screen, QEvent::KeyPress, Qt::Key_W, 25);
    };
    if (moment == "connection") {
      s->link().drop();
      repeats();
      s->link().connectNow();
      repeats();
      s->link().setOnline(true);
    } else if (moment == "online") {
      s->link().setOnline(false);
      repeats();
      s->link().setOnline(true);
    } else if (moment == "overlay") {
      s->model().picker().toggle();
      repeats();
      s->model().picker().close();
    } else if (moment == "focus") {
      s->model().setWindowActive(false);
      repeats();
      s->model().setWindowActive(true);
    }
    repeats();
    QVERIFY(!s->rig.journal.profileTexts(mark).contains(kFwdOn));
    QVERIFY(!s->model().controls().isActive(hub::Direction::Up));
    // Let go and pressed again: it drives.
    sendKey(*s->screen, QEvent::KeyRelease, Qt::Key_W, 25);
    sendKey(*s->screen, QEvent::KeyPress, Qt::Key_W, 25);
    QCOMPARE(s->rig.journal.profileTexts(mark).count(kFwdOn), 1);
    sendKey(*s->screen, QEvent::KeyRelease, Qt::Key_W, 25);
    QCOMPARE(s->rig.journal.profileTexts(mark).last(), kFwdOff);
  }

  // The picker list opening while driving stops the robot; its list has the roster.
  void pickerListStopsMotion() {
    ScreenRig s;
    const auto mark = s.rig.journal.mark();
    sendKey(*s.screen, QEvent::KeyPress, Qt::Key_D, 40);
    s.model().picker().toggle();
    QVERIFY(s.screen->rosterList()->isVisible());
    QCOMPARE(s.screen->rosterList()->count(), 1);
    QCOMPARE(s.rig.journal.profileTexts(mark).first(), QString("profile_command motion.right on 100"));
    QVERIFY(s.rig.journal.profileTexts(mark).contains("profile_command motion.right off"));
    // Escape at the list closes only the list.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, 9, 0, 0);
    QCoreApplication::sendEvent(s.screen->rosterList()->windowHandle(), &esc);
    QVERIFY(!s.model().picker().isOpen());
    QVERIFY(!s.model().isExiting());
    sendKey(*s.screen, QEvent::KeyRelease, Qt::Key_D, 40);
  }

  // The list is keyboard-usable: it opens on the robot in hand, Down moves, Enter chooses; Space
  // (the brake key) chooses nothing.
  void pickerListChoosesByEnter() {
    ScreenRig s;
    auto in = s.rig.inputs();
    account::BrontalRecord other = in.brontal;
    other.id = "BR-2";
    other.name = "Heron";
    s.model().setRobots({in.brontal, other});
    QStringList chosen;
    connect(&s.model(), &deck::DeckModel::brontalSelected, this, [&](const QString& id) { chosen << id; });
    s.model().picker().toggle();
    QListWidget* list = s.screen->rosterList();
    QVERIFY(list->isVisible());
    QCOMPARE(list->currentRow(), 0);
    const auto send = [&](Qt::Key k, quint32 code) {
      QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, code, 0, 0);
      QCoreApplication::sendEvent(list->windowHandle(), &press);
      QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, code, 0, 0);
      QCoreApplication::sendEvent(list->windowHandle(), &release);
    };
    send(Qt::Key_Down, 116);
    QCOMPARE(list->currentRow(), 1);
    send(Qt::Key_Space, 65);
    QVERIFY(chosen.isEmpty());
    QCOMPARE(list->currentRow(), 1);
    send(Qt::Key_Return, 36);
    QCOMPARE(chosen, QStringList{"BR-2"});
    QVERIFY(!s.model().picker().isOpen());
  }

  // Another window taking the focus stops the robot and releases the brake; keys typed there do
  // not drive, but the release of a key pressed on the deck still reaches it.
  void windowFocusLossStops() {
    ScreenRig s;
    const auto mark = s.rig.journal.mark();
    sendKey(*s.screen, QEvent::KeyPress, Qt::Key_W, 25);
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QTRY_VERIFY(!s.model().windowActive());
    QCOMPARE(s.rig.journal.profileTexts(mark).mid(0, 2), (QStringList{kFwdOn, kFwdOff}));
    QVERIFY(!s.model().controls().anyActive());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_S, Qt::NoModifier, 39, 0, 0);
    QCoreApplication::sendEvent(other.windowHandle(), &press);
    QVERIFY(!s.model().controls().anyActive());
    sendKey(other, QEvent::KeyRelease, Qt::Key_W, 25);
    s.screen->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(s.screen.get()));
    QTRY_VERIFY(s.model().windowActive());
  }

  // The pad's buttons drive while pressed and light with their direction.
  void padButtons() {
    ScreenRig s;
    const auto mark = s.rig.journal.mark();
    QPushButton* up = s.screen->padButton(hub::Direction::Up);
    QTest::mousePress(up, Qt::LeftButton);
    QVERIFY(up->property("lit").toBool());
    QTest::mouseRelease(up, Qt::LeftButton);
    QCOMPARE(s.rig.journal.profileTexts(mark), (QStringList{kFwdOn, kFwdOff}));
    QCOMPARE(up->accessibleName(), QString("Move up"));
  }

  // The light and servo caps never take the focus from a click, and focused (by Tab) they give
  // the arrow keys to driving and Space to the brake: no cap moves, no switch flips.
  void deviceControlsLeaveTheDriveKeys() {
    ScreenRig s;
    deck::LightPanel& lights = *s.screen->lightPanel();
    deck::KeyCapButton* cap = lights.headlightPower(1)->button(50);
    QTest::mouseClick(cap, Qt::LeftButton);
    QCOMPARE(s.model().controls().settings().headlight1Power, 50);
    QVERIFY(!cap->hasFocus());
    QCOMPARE(s.screen->servoPanel()->rocker()->button(1)->focusPolicy(), Qt::TabFocus);
    cap->setFocus();
    QVERIFY(cap->hasFocus());
    const auto mark = s.rig.journal.mark();
    for (auto [key, scan] : {std::pair{Qt::Key_Right, 114u}, std::pair{Qt::Key_Up, 111u}}) {
      sendKey(*s.screen, QEvent::KeyPress, key, scan);
      sendKey(*s.screen, QEvent::KeyRelease, key, scan);
    }
    QCOMPARE(s.rig.journal.profileTexts(mark),
             (QStringList{"profile_command motion.right on 100", "profile_command motion.right off", kFwdOn, kFwdOff}));
    QCOMPARE(lights.headlightPower(1)->current(), 50);
    QVERIFY(cap->hasFocus());
    deck::TumblerSwitch* beam = lights.headlightSwitch(1);
    beam->setFocus();
    sendKey(*s.screen, QEvent::KeyPress, Qt::Key_Space, 65);
    QVERIFY(s.model().controls().brakeEngaged());
    sendKey(*s.screen, QEvent::KeyRelease, Qt::Key_Space, 65);
    QVERIFY(!beam->isChecked());
    QVERIFY(!s.model().controls().isOn(deck::Light::Headlight1));
  }

  // The keyboard works a focused switch or cap with Enter, through the same click the mouse
  // gives (the controls decide, the widget shows what they then hold); a repeat does nothing.
  void enterWorksAFocusedSwitchOrCap_data() {
    QTest::addColumn<QString>("control");
    QTest::newRow("LOW BEAM switch") << "beam";
    QTest::newRow("LOW BEAM power 50") << "power";
    QTest::newRow("servo position 2") << "servo";
    QTest::newRow("LIGHT 01 switch") << "strip";
  }
  void enterWorksAFocusedSwitchOrCap() {
    QFETCH(QString, control);
    ScreenRig s;
    deck::LightPanel& lights = *s.screen->lightPanel();
    deck::DriveControls& c = s.model().controls();
    QAbstractButton* target = control == "beam"    ? static_cast<QAbstractButton*>(lights.headlightSwitch(1))
                              : control == "power" ? static_cast<QAbstractButton*>(lights.headlightPower(1)->button(50))
                              : control == "servo"
                                  ? static_cast<QAbstractButton*>(s.screen->servoPanel()->rocker()->button(2))
                                  : static_cast<QAbstractButton*>(lights.stripSwitch(1));
    auto done = [&] {
      if (control == "beam") return c.isOn(deck::Light::Headlight1);
      if (control == "power") return c.settings().headlight1Power == 50;
      if (control == "servo") return c.settings().servoPosition == 2;
      return c.isOn(deck::Light::Auxlight1);
    };
    QCOMPARE(target->focusPolicy(), Qt::TabFocus);
    target->setFocus();
    QVERIFY(!done());
    sendKey(*s.screen, QEvent::KeyPress, Qt::Key_Return, 36);
    QVERIFY(done());
    sendKey(*s.screen, QEvent::KeyPress, Qt::Key_Return, 36, true);  // held: the repeat flips nothing back
    sendKey(*s.screen, QEvent::KeyRelease, Qt::Key_Return, 36);
    QVERIFY(done());
    QVERIFY(target->isChecked());
    QVERIFY(target->hasFocus());
    QVERIFY(!c.anyActive());
    QVERIFY(!c.brakeEngaged());
  }

  // A focused choice that closes (LIGHT 01 off closes its presets) hands the focus to its
  // neighbour in the lighting panel, never to the next control of the deck (the chat's field).
  void closedChoiceKeepsTheFocusInItsPanel() {
    ScreenRig s;
    deck::LightPanel& lights = *s.screen->lightPanel();
    QTest::mouseClick(lights.stripSwitch(1), Qt::LeftButton);
    QVERIFY(lights.presets()->isEnabled());
    deck::KeyCapButton* preset = lights.presets()->buttons().last();
    preset->setFocus();
    QTest::mouseClick(lights.stripSwitch(1), Qt::LeftButton);
    QVERIFY(!lights.presets()->isEnabled());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(lights.stripSwitch(2)));
    // The whole deck going unusable leaves it on the panel itself.
    s.link().setOnline(false);
    QVERIFY(!lights.stripSwitch(2)->isEnabled());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(&lights));
  }

  // The same when the link goes under a focused power slider or standby: the focus stays in
  // that group, away from the chat's text field.
  void disabledControlKeepsTheFocusInItsGroup_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("power slider") << "Forward drive power";
    QTest::newRow("standby") << "Enter standby mode";
  }
  void disabledControlKeepsTheFocusInItsGroup() {
    QFETCH(QString, name);
    ScreenRig s;
    QWidget* control = nullptr;
    for (QWidget* w : s.screen->findChildren<QWidget*>())
      if (w->accessibleName() == name) control = w;
    QVERIFY(control);
    QVERIFY(control->isEnabled());
    control->setFocus();
    QWidget* group = control->parentWidget();
    s.link().setOnline(false);
    QVERIFY(!control->isEnabled());
    QVERIFY(QApplication::focusWidget());
    QVERIFY(QApplication::focusWidget() != s.screen->composer());
    QVERIFY(QApplication::focusWidget() == group || group->isAncestorOf(QApplication::focusWidget()));
  }

  // All of the deck's controls fit a 1280x800 screen (the deck benchmarks run at that size).
  // Groups an assistive tool reads as one: the resolution choice and the audio row, whose name
  // follows the board.
  void groupsCarryTheirNames() {
    ScreenRig s(true);
    auto named = [&](const QString& name) {
      for (QWidget* w : s.screen->findChildren<QWidget*>())
        if (w->accessibleName() == name) return true;
      return false;
    };
    QVERIFY(named("Stream resolution"));
    QVERIFY(named("Communications and proximity systems"));
    QVERIFY(named("Crew chat"));
    if (s.screen->findChild<terminal::ScannerPanel*>()) QVERIFY(named("BLE proximity scanner"));
    QVERIFY(named("Audio controls unavailable on this board"));
    s.link().fakeMedia()->report(mediaReport());
    QVERIFY(named("P4 audio controls"));
  }

  void fitsA1280By800Screen() {
    ScreenRig s;
    const QSize least = s.screen->minimumSizeHint();
    QVERIFY2(least.width() <= 1280 && least.height() <= 800,
             qPrintable(QString("%1 x %2").arg(least.width()).arg(least.height())));
  }

  // A finger on the pad while the chat composer has the focus: it drives without taking the
  // focus, and a cancelled touch stops the robot all the same.
  void touchCancelStopsWhateverHasTheFocus() {
    ScreenRig s;
    s.screen->composer()->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), s.screen->composer());
    QPointingDevice* device = QTest::createTouchDevice();
    QPushButton* up = s.screen->padButton(hub::Direction::Up);
    const auto mark = s.rig.journal.mark();
    QTest::touchEvent(s.screen.get(), device).press(0, up->mapTo(s.screen.get(), up->rect().center()), s.screen.get());
    QCOMPARE(s.rig.journal.profileTexts(mark), (QStringList{kFwdOn}));
    QCOMPARE(QApplication::focusWidget(), s.screen->composer());
    QTouchEvent cancel(QEvent::TouchCancel, device);
    QCoreApplication::sendEvent(up, &cancel);
    QCOMPARE(s.rig.journal.profileTexts(mark), (QStringList{kFwdOn, kFwdOff}));
    QVERIFY(!s.model().controls().anyActive());
  }

  // JPEG frames reach the picture through the worker and set the bezel's ratio.
  void jpegFrameIsDrawn() {
    ScreenRig s;
    QImage image(480, 320, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    emit s.link().videoFrameReceived(jpeg);
    QTRY_VERIFY_WITH_TIMEOUT(!s.screen->video().frame().isNull(), 10000);
    QVERIFY(s.model().canvasVisible());
    QCOMPARE(s.model().bezelRatio(), 1.5);
    QVERIFY(!s.screen->video().grab().isNull());
  }

  // With PELORIN_DECK_SCREENSHOT set, the deck online with telemetry and a frame is saved there
  // (docs/screenshots/deck.png is made this way).
  void screenshot() {
    const QString path = qEnvironmentVariable("PELORIN_DECK_SCREENSHOT");
    if (path.isEmpty()) QSKIP("PELORIN_DECK_SCREENSHOT not set");
    qApp->setStyleSheet(shell::theme::load());
    ScreenRig s;
    s.screen->resize(1600, 900);
    hub::TelemetrySnapshot t;
    t.temperature = 31.5;
    t.currentA = 1.82;
    t.voltageV = 12.1;
    t.uptimeMs = 3661000;
    t.batterySegments = 8;
    t.networkConnected = true;
    t.networkRssiDbm = std::optional<double>(-58);
    emit s.link().telemetryReceived(t);
    s.rig.clock.advance(1300);
    QImage image(480, 320, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(20 + x / 4, 40 + y / 5, 60 + (x + y) / 8));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    emit s.link().videoFrameReceived(jpeg);
    QTRY_VERIFY_WITH_TIMEOUT(!s.screen->video().frame().isNull(), 10000);
    // The low beam and both strips on (LIGHT 01 at preset 2, LIGHT 02 green), and driving.
    for (auto [key, scan] : {std::pair{Qt::Key_H, 43u}, std::pair{Qt::Key_2, 11u}, std::pair{Qt::Key_G, 42u}}) {
      sendKey(*s.screen, QEvent::KeyPress, key, scan);
      sendKey(*s.screen, QEvent::KeyRelease, key, scan);
    }
    sendKey(*s.screen, QEvent::KeyPress, Qt::Key_W, 25);
    QVERIFY(s.screen->grab().save(path));
    sendKey(*s.screen, QEvent::KeyRelease, Qt::Key_W, 25);
  }

  // F9 (record) works on the deck and, like the deck's other keys, does nothing while an overlay
  // has the keyboard; neither does F8 (still).
  void captureKeysWaitForOverlays() {
    CountingCapture capture;  // outlives the deck
    ScreenRig s;
    s.screen->attachCapture(capture);
    s.model().openKeyList();
    QVERIFY(s.model().anyOverlayOpen());
    QTest::keyClick(s.screen.get(), Qt::Key_F9);
    QTest::keyClick(s.screen.get(), Qt::Key_F8);
    QCOMPARE(capture.starts, 0);
    QCOMPARE(capture.stills, 0);
    s.model().closeKeyList();
    QTest::keyClick(s.screen.get(), Qt::Key_F9);
    QCOMPARE(capture.starts, 1);
    QVERIFY(capture.recording);
    QTest::keyClick(s.screen.get(), Qt::Key_F9);
    QVERIFY(!capture.recording);
  }
};

QTEST_MAIN(TestDeckScreen)
#include "test_deckscreen.moc"
