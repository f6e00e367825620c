// The gamepad driver against real SDL: a virtual pad (SDL's virtual joystick API) drives the deck
// model through SdlGamepads and GamepadDrive, and what reaches the recording link is checked.

#include <QtTest>

#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../deckrig.h"
#include "deck/gamepad/devicewake.h"
#include "deck/gamepad/gamepaddrive.h"
#include "deck/gamepad/gamepadstore.h"
#include "deck/gamepad/sdlgamepads.h"
#include "virtualpad.h"

using namespace pelorin;
using namespace pelorin::deck::gamepad;
using deckfake::DeckRig;
using padfake::VirtualPad;

namespace {

const QString kFwdOn = "profile_command motion.forward on 100";
const QString kFwdOff = "profile_command motion.forward off";
const QString kRevOn = "profile_command motion.reverse on 100";
const QString kRevOff = "profile_command motion.reverse off";
const QString kLeftOff = "profile_command motion.left off";
const QString kRightOn = "profile_command motion.right on 100";
const QString kRightOff = "profile_command motion.right off";
const QString kBrakeOn = "profile_command motion.brake on";
const QString kBrakeOff = "profile_command motion.brake off";
const QStringList kFourStops{kFwdOff, kRevOff, kLeftOff, kRightOff};

// The deck online with the driver and the drive source attached, on virtual time.
struct PadRig {
  DeckRig rig;
  SdlGamepads pads{rig.clock};
  GamepadDrive drive;

  explicit PadRig(const GamepadMapping& mapping = {}) {
    drive.setMapping(mapping);
    rig.online();
    rig.deck->addInputSource(&drive);
    connectGamepad(pads, drive);
  }
  ~PadRig() { rig.deck.reset(); }

  // SDL's pump runs on the clock's timer; this is a few of its rounds.
  void pump(int ms = 2 * SdlGamepads::kPumpMs) { rig.clock.advance(ms); }
  // A pad plugged in: seen by the next hot-plug check, then past its settling time.
  void settle() { pump(SdlGamepads::kHotplugMs + SdlGamepads::kSettleMs + SdlGamepads::kPumpMs); }
  QStringList sent(qsizetype from) const { return rig.journal.profileTexts(from); }
};

}  // namespace

class TestGamepadSdl : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QLoggingCategory::setFilterRules("pelorin.*.info=false");
    pelorin::core::ManualClock clock;
    SdlGamepads probe(clock);
    QVERIFY2(probe.available(), qPrintable(probe.error()));
  }

  // Stick Y readings one after another, through the dead zone, the expo curve, inversion and the
  // threshold with its hysteresis, and what the deck sends for them.
  void stickThroughShaping_data() {
    QTest::addColumn<double>("deadZone");
    QTest::addColumn<double>("expo");
    QTest::addColumn<bool>("inverted");
    QTest::addColumn<QList<int>>("readings");
    QTest::addColumn<QStringList>("wire");
    // threshold 0.5, hysteresis 0.15: press at 0.5, let go below 0.35 (shaped).
    QTest::newRow("drift inside the dead zone sends nothing")
        << 0.15 << 0.0 << false << QList<int>{-3000, 2500, -4900, 4000, 0} << QStringList{};
    QTest::newRow("past the threshold forward starts, back to centre it stops")
        << 0.15 << 0.0 << false << QList<int>{-20000, 0} << QStringList{kFwdOn, kFwdOff};
    QTest::newRow("below the threshold nothing starts")
        << 0.15 << 0.0 << false << QList<int>{-18000, -18500} << QStringList{};
    // -20000 shapes to 0.54, -16000 to 0.40 (held by the hysteresis), -14000 to 0.33 (let go).
    QTest::newRow("the hysteresis holds on the edge and lets go below it")
        << 0.15 << 0.0 << false << QList<int>{-20000, -16000, -20000, -16000, -14000} << QStringList{kFwdOn, kFwdOff};
    QTest::newRow("a wider dead zone needs more deflection")
        << 0.5 << 0.0 << false << QList<int>{-20000, -30000} << QStringList{kFwdOn};
    QTest::newRow("full expo flattens the middle")
        << 0.15 << 1.0 << false << QList<int>{-20000, -26000, -32767} << QStringList{kFwdOn};
    QTest::newRow("inverted, the stick pulled back drives forward")
        << 0.15 << 0.0 << true << QList<int>{20000, -20000} << QStringList{kFwdOn, kFwdOff, kRevOn};
    QTest::newRow("forward straight to reverse: the stop before the start")
        << 0.15 << 0.0 << false << QList<int>{-32768, 32767, 0} << QStringList{kFwdOn, kFwdOff, kRevOn, kRevOff};
  }
  void stickThroughShaping() {
    QFETCH(double, deadZone);
    QFETCH(double, expo);
    QFETCH(bool, inverted);
    QFETCH(QList<int>, readings);
    QFETCH(QStringList, wire);
    GamepadMapping m;
    m.y = AxisShape{deadZone, expo, inverted};
    PadRig r(m);
    VirtualPad pad;
    QVERIFY(pad.ok());
    r.settle();
    QVERIFY(r.pads.driving());
    QVERIFY(r.drive.armed());
    const qsizetype mark = r.rig.journal.mark();
    for (int y : readings) {
      pad.axis("lefty", y);
      r.pump();
    }
    QCOMPARE(r.sent(mark), wire);
  }

  // A pad without a device node (SDL's virtual pad) reaches the deck at once from the injection,
  // and a pad at rest is not polled: the timer keeps its slow hot-plug period.
  void virtualPadNeedsNoPolling() {
    PadRig r;
    VirtualPad pad;
    r.settle();
    QVERIFY(r.drive.armed());
    QVERIFY(!r.pads.wokenByNode(r.pads.driving()->instanceId));
    QCOMPARE(r.pads.pumpPeriodMs(), SdlGamepads::kHotplugMs);
    const qsizetype mark = r.rig.journal.mark();
    pad.axis("lefty", -30000);  // no time passes
    QCOMPARE(r.sent(mark), QStringList{kFwdOn});
    pad.axis("lefty", 0);
    QCOMPARE(r.sent(mark), (QStringList{kFwdOn, kFwdOff}));
    pad.axis("lefty", -30000);
    pad.unplug();
    QCOMPARE(r.sent(mark), (QStringList{kFwdOn, kFwdOff, kFwdOn, kFwdOff}));
    QCOMPARE(r.pads.pumpPeriodMs(), SdlGamepads::kHotplugMs);
  }

  // The wake on a device node, on a FIFO standing in for the node (this machine has no input
  // devices): input wakes it once and is drained; the end of the input ends it.
  void deviceNodeWakes() {
    QTemporaryDir dir;
    const QByteArray path = dir.filePath("event0").toLocal8Bit();
    QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    DeviceWake wake(QString::fromLocal8Bit(path));
    QVERIFY2(wake.watching(), qPrintable(wake.error()));
    const int writer = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
    QVERIFY(writer >= 0);
    QSignalSpy readable(&wake, &DeviceWake::readable);
    QSignalSpy ended(&wake, &DeviceWake::ended);
    QCOMPARE(::write(writer, "0123456789abcdefghijklmn", 24), 24);
    QTRY_COMPARE(readable.size(), 1);
    QCoreApplication::processEvents();  // drained: nothing wakes again
    QCOMPARE(readable.size(), 1);
    ::close(writer);
    QTRY_COMPARE(ended.size(), 1);
    QVERIFY(!wake.watching());
    QCOMPARE(readable.size(), 1);
    DeviceWake missing(dir.filePath("event1"));
    QVERIFY(!missing.watching());
    QVERIFY(!missing.error().isEmpty());
  }

  void unplugWhileDrivingStops() {
    PadRig r;
    auto pad = std::make_unique<VirtualPad>();
    r.settle();
    pad->axis("lefty", -30000);
    pad->axis("leftx", 30000);
    r.pump();
    const qsizetype mark = r.rig.journal.mark();
    QCOMPARE(r.rig.deck->controls().isActive(hub::Direction::Up), true);
    pad.reset();  // unplugged
    r.rig.clock.advance(SdlGamepads::kPumpMs);
    QCOMPARE(r.sent(mark), (QStringList{kFwdOff, kRightOff}));
    QVERIFY(!r.drive.connected());
  }

  // A pad plugged in with the stick held, a second pad taking over after the first one goes:
  // nothing moves until every mapped control has rested.
  void arrivalNeedsRest_data() {
    QTest::addColumn<bool>("takeover");
    QTest::newRow("re-plugged with the stick held") << false;
    QTest::newRow("the second pad takes over with its stick held") << true;
  }
  void arrivalNeedsRest() {
    QFETCH(bool, takeover);
    PadRig r;
    auto first = std::make_unique<VirtualPad>();
    r.settle();
    first->axis("lefty", -30000);
    r.pump();
    QVERIFY(r.rig.deck->controls().isActive(hub::Direction::Up));
    std::optional<VirtualPad> second;
    auto plugSecond = [&] {
      second.emplace();
      second->axis("lefty", -30000);
      second->button("a", true);
    };
    if (takeover) {
      plugSecond();
      r.settle();  // listed, not driving
      QCOMPARE(r.pads.pads().size(), 2);
    }
    const qsizetype mark = r.rig.journal.mark();
    first.reset();
    r.pump();
    QCOMPARE(r.sent(mark), QStringList{kFwdOff});
    if (!takeover) plugSecond();
    r.settle();
    QCOMPARE(r.sent(mark), QStringList{kFwdOff});
    QCOMPARE(r.pads.pads().size(), 1);
    QVERIFY(r.drive.connected());
    QVERIFY(!r.drive.armed());
    second->axis("lefty", -32000);  // still held: nothing
    r.pump();
    second->axis("lefty", 0);  // the stick at rest, the brake button still down: nothing
    r.pump();
    second->axis("lefty", -30000);
    r.pump();
    QCOMPARE(r.sent(mark), QStringList{kFwdOff});
    second->axis("lefty", 0);
    second->button("a", false);
    r.pump();
    QVERIFY(r.drive.armed());
    second->axis("lefty", -30000);
    r.pump();
    QCOMPARE(r.sent(mark), (QStringList{kFwdOff, kFwdOn}));
  }

  // What the deck does to stop everything (window focus lost, an overlay, a reconnect, a robot
  // offline and back, standby) stops what the pad holds, and the pad starts nothing again until
  // it has rested.
  void interruptionsNeedRest_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("window focus lost") << 0;
    QTest::newRow("setup editor opened") << 1;
    QTest::newRow("reconnect") << 2;
    QTest::newRow("robot offline and online again") << 3;
    QTest::newRow("standby and back") << 4;
  }
  void interruptionsNeedRest() {
    QFETCH(int, kind);
    PadRig r;
    VirtualPad pad;
    r.settle();
    pad.axis("lefty", -30000);
    r.pump();
    QVERIFY(r.rig.deck->controls().isActive(hub::Direction::Up));
    auto& deck = *r.rig.deck;
    switch (kind) {
      case 0:
        deck.setWindowActive(false);
        QVERIFY(!deck.controls().anyActive());
        deck.setWindowActive(true);
        break;
      case 1:
        deck.openSetup();
        QVERIFY(!deck.controls().anyActive());
        deck.closeSetup();
        break;
      case 2:
        r.rig.link().drop();
        r.rig.link().connectNow();
        r.rig.link().setOnline(true);
        break;
      case 3:
        r.rig.link().setOnline(false);
        r.rig.link().setOnline(true);
        break;
      case 4:
        deck.toggleStandby();
        QVERIFY(!deck.controls().anyActive());
        deck.toggleStandby();
        break;
    }
    QVERIFY(deck.controlsEnabled());
    QVERIFY(!deck.controls().anyActive());
    const qsizetype mark = r.rig.journal.mark();
    pad.axis("lefty", -31000);
    r.pump();
    pad.axis("lefty", -3000);  // inside the dead zone: rested
    r.pump();
    QCOMPARE(r.sent(mark), QStringList{});
    pad.axis("lefty", -30000);
    r.pump();
    QCOMPARE(r.sent(mark), QStringList{kFwdOn});
  }

  // Key and pad holding the same direction: one start, and the stop only when both let go.
  void keyAndPadShareADirection_data() {
    QTest::addColumn<bool>("keyLetsGoFirst");
    QTest::newRow("key up first") << true;
    QTest::newRow("pad back first") << false;
  }
  void keyAndPadShareADirection() {
    QFETCH(bool, keyLetsGoFirst);
    PadRig r;
    VirtualPad pad;
    r.settle();
    const qsizetype mark = r.rig.journal.mark();
    r.rig.press("W");
    pad.axis("leftx", 30000);
    pad.axis("lefty", -30000);
    r.pump();
    QCOMPARE(r.sent(mark), (QStringList{kFwdOn, kRightOn}));
    if (keyLetsGoFirst) {
      r.rig.release("W");
      QCOMPARE(r.sent(mark).size(), 2);
      pad.axis("lefty", 0);
      r.pump();
    } else {
      pad.axis("lefty", 0);
      r.pump();
      QCOMPARE(r.sent(mark).size(), 2);
      r.rig.release("W");
    }
    QCOMPARE(r.sent(mark), (QStringList{kFwdOn, kRightOn, kFwdOff}));
  }

  void padReleasesOnlyItsOwnBrake() {
    PadRig r;
    VirtualPad pad;
    r.settle();
    auto& c = r.rig.deck->controls();
    // The key's brake: the pad's brake button neither engages nor releases it.
    r.rig.press("SPACE");
    pad.button("a", true);
    r.pump();
    pad.button("a", false);
    r.pump();
    QVERIFY(c.brakeEngaged());
    r.rig.release("SPACE");
    QVERIFY(!c.brakeEngaged());
    // The pad's brake, let go by a focus loss; the key brakes again: the pad's release leaves it.
    pad.button("a", true);
    r.pump();
    QVERIFY(c.brakeEngaged());
    r.rig.deck->setWindowActive(false);
    r.rig.deck->setWindowActive(true);
    QVERIFY(!c.brakeEngaged());
    r.rig.press("SPACE");
    const qsizetype mark = r.rig.journal.mark();
    pad.button("a", false);
    r.pump();
    QVERIFY(c.brakeEngaged());
    QCOMPARE(r.sent(mark), QStringList{});
    // The pad's own brake: its release lets go of it.
    r.rig.release("SPACE");
    pad.button("a", true);
    r.pump();
    pad.button("a", false);
    r.pump();
    QCOMPARE(r.sent(mark), (QStringList{kBrakeOff} + kFourStops + QStringList{kBrakeOn, kBrakeOff}));
  }

  // The deck's side of the same rule for any input source, also one that keeps its control down
  // across a focus loss and reports the release only later.
  void sourceReleasesOnlyItsOwnBrake() {
    DeckRig rig;
    rig.online();
    deck::DeckInputSource source("other");
    rig.deck->addInputSource(&source);
    auto& c = rig.deck->controls();
    emit source.pressed(deck::DeckInputSource::Action::Brake, "b");
    QVERIFY(c.brakeEngaged());
    rig.deck->setWindowActive(false);
    rig.deck->setWindowActive(true);
    QVERIFY(!c.brakeEngaged());
    rig.press("SPACE");
    emit source.released("b");
    QVERIFY(c.brakeEngaged());
    rig.release("SPACE");
    QVERIFY(!c.brakeEngaged());
  }

  void deadManButton() {
    GamepadMapping m;
    m.deadManButton = "rightshoulder";
    PadRig r(m);
    VirtualPad pad;
    r.settle();
    const qsizetype mark = r.rig.journal.mark();
    pad.axis("lefty", -30000);
    r.pump();
    QVERIFY(!r.drive.deadManHeld());
    pad.button("rightshoulder", true);  // the stick was deflected first: it must come back
    r.pump();
    QVERIFY(r.drive.deadManHeld());
    QCOMPARE(r.sent(mark), QStringList{});
    pad.axis("lefty", 0);
    r.pump();
    pad.axis("lefty", -30000);
    r.pump();
    pad.button("rightshoulder", false);  // let go while driving: the stop
    r.pump();
    QCOMPARE(r.sent(mark), (QStringList{kFwdOn, kFwdOff}));
  }

  // The drive power from the deflection: the start with its power at once, changes at most every
  // kPowerIntervalMs (the last one always), with a key on the same direction the higher power.
  void deflectionPower() {
    GamepadMapping m;
    m.deflectionPower = true;
    PadRig r(m);
    r.drive.setClock(r.rig.clock);
    VirtualPad pad;
    r.settle();
    const qsizetype mark = r.rig.journal.mark();
    pad.axis("lefty", -20000);  // 0.54 shaped: just past the threshold
    r.rig.clock.advance(SdlGamepads::kPumpMs);
    QCOMPARE(r.sent(mark), QStringList{"profile_command motion.forward on 30"});
    // A sweep to full deflection and back to the middle within 40 ms: one update, the last value.
    for (int y : {-26000, -32767, -32767, -29000, -28000}) {
      pad.axis("lefty", y);
      r.rig.clock.advance(SdlGamepads::kPumpMs * 2);
    }
    QCOMPARE(r.sent(mark).size(), 1);
    r.rig.clock.advance(GamepadDrive::kPowerIntervalMs);
    QCOMPARE(r.sent(mark),
             (QStringList{"profile_command motion.forward on 30", "profile_command motion.forward on 70"}));
    // W (the slider's 100) beside it: the higher power; W up: the pad's own again.
    r.rig.press("W");
    QCOMPARE(r.sent(mark).size(), 3);
    QCOMPARE(r.sent(mark).last(), QString("profile_command motion.forward on 100"));
    r.rig.release("W");
    QCOMPARE(r.sent(mark).last(), QString("profile_command motion.forward on 70"));
    pad.axis("lefty", 0);
    r.pump();
    QCOMPARE(r.sent(mark).last(), kFwdOff);
    QCOMPARE(r.sent(mark).size(), 5);
  }

  void dpadAndDeckKeyButtons() {
    GamepadMapping m;
    m.drive = DriveInput::DPad;
    m.buttonKeys.insert("x", "H");
    PadRig r(m);
    VirtualPad pad;
    r.settle();
    const qsizetype mark = r.rig.journal.mark();
    pad.axis("lefty", -30000);  // the stick does not drive
    r.pump();
    pad.button("dpup", true);
    r.pump();
    pad.button("x", true);
    r.pump();
    pad.button("x", false);
    pad.button("dpup", false);
    r.pump();
    QCOMPARE(r.sent(mark), (QStringList{kFwdOn, "profile_command headlight_1.100 on", kFwdOff}));
  }

  // APPLY: a profile edited in the store changes nothing that drives until it is applied; applied,
  // the held stick is let go and must rest first.
  void applyChangesTheLiveMapping() {
    PadRig r;
    GamepadStore store(r.rig.store, "op-1");
    r.drive.setMapping(store.live());
    QObject::connect(&store, &GamepadStore::liveChanged, &r.drive, &GamepadDrive::setMapping);
    VirtualPad pad;
    r.settle();
    auto profiles = store.profiles().profiles;
    GamepadMapping strict;
    strict.threshold = 0.9;
    profiles.append({"STRICT", strict});
    store.setProfiles(profiles);
    QCOMPARE(r.drive.mapping(), GamepadMapping{});
    const qsizetype mark = r.rig.journal.mark();
    pad.axis("lefty", -28000);  // 0.83 shaped
    r.pump();
    QCOMPARE(r.sent(mark), QStringList{kFwdOn});
    QVERIFY(store.apply("STRICT"));
    QCOMPARE(r.drive.mapping(), strict);
    QCOMPARE(r.sent(mark), (QStringList{kFwdOn, kFwdOff}));
    pad.axis("lefty", 0);
    r.pump();
    pad.axis("lefty", -28000);  // below the new threshold
    r.pump();
    QCOMPARE(r.sent(mark), (QStringList{kFwdOn, kFwdOff}));
    // Stored: another console start reads the applied profile back.
    GamepadStore again(r.rig.store, "op-1");
    QCOMPARE(again.profiles().applied, QString("STRICT"));
    QCOMPARE(again.live(), strict);
    QCOMPARE(GamepadStore(r.rig.store, "op-2").live(), GamepadMapping{});
  }
};

QTEST_GUILESS_MAIN(TestGamepadSdl)
#include "test_gamepad_sdl.moc"
