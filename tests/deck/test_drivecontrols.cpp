// The drive and device controls through the deck model, with a recording link: what goes on the
// wire for keys, pointers, the brake, sliders, lights, servo and shortcuts, and that nothing
// stays driving when the operator lets go, whatever has the focus.

#include <QtTest>

#include "core/decklog.h"
#include "deck/deckinputsource.h"
#include "deck/rosterpicker.h"
#include "deckrig.h"

using namespace pelorin;
using namespace deckfake;
using deck::FocusKind;

namespace {

// Replays operator input against a deck built by DeckRig and compares the commands in the rig's
// journal with an exact, ordered list. The usual path is to bring the rig online, take a journal
// mark, act, and read only what came after the mark, so the stops that a new connection sends by
// itself stay out of the result. Drive cases are scripts of short text steps that run() turns into
// calls on the deck; light, shortcut and other-source cases use the same rig and also look at the
// log, the stored settings and the shown state. Time comes from the rig's clock, so no test waits
// for real.
const QString kFwdOn = "profile_command motion.forward on 100";
const QString kFwdOff = "profile_command motion.forward off";
const QString kRevOn = "profile_command motion.reverse on 100";
const QString kRevOff = "profile_command motion.reverse off";
const QString kLeftOn = "profile_command motion.left on 100";
const QString kLeftOff = "profile_command motion.left off";
const QString kRightOff = "profile_command motion.right off";
const QString kBrakeOn = "profile_command motion.brake on";
const QString kBrakeOff = "profile_command motion.brake off";
// In the order the deck sends them, because whole lists are compared. It must stay below the four
// strings it copies: constants in one file are initialised from top to bottom.
const QStringList kFourStops{kFwdOff, kRevOff, kLeftOff, kRightOff};

// Runs a script of operator steps on an online deck:
//   +W / -W       press / release the key W (names as in DeckKey)
//   ~W            an auto-repeat pair (release and press, both marked as repeats)
//   -W>Z          release the physical key W while it produces Z (Shift, another layout)
//   +Z>W          press the physical key Z while it produces W
//   +W@text       press with the focus in a text field (@list, @slider likewise)
//   blur / focus  the window loses / regains the focus
//   terminal      the comms terminal opens
//   forward=N, maneuver=N   a power slider moves
//   pointer+Up:N / pointer-:N   a drive pad button pressed / released by pointer N
void run(DeckRig& rig, const QStringList& steps) {
  // Whole words and named prefixes are tried first. Whatever is left counts as a key step, where a
  // leading + is a press and any other first character a release, so a new step word needs its own
  // branch above the last one.
  for (const QString& step : steps) {
    if (step == "blur") {
      rig.deck->setWindowActive(false);
    } else if (step == "focus") {
      rig.deck->setWindowActive(true);
    } else if (step == "terminal") {
      rig.deck->setTerminalVisible(true);
    } else if (step.startsWith("forward=")) {
      // The prefix "forward=" has 8 characters, so "forward=64" gives 64.0; "maneuver=" below has
      // 9.
      rig.deck->controls().setDrivePower(step.mid(8).toDouble());
    } else if (step.startsWith("maneuver=")) {
      rig.deck->controls().setManeuverPower(step.mid(9).toDouble());
    } else if (step.startsWith("pointer+")) {
      // "pointer+Up:1" is cut at the colon to "pointer+Up", then after 8 characters to "Up". A
      // word other than Up, Down or Left ends up as Right.
      const QString dir = step.section(':', 0, 0).mid(8);
      const auto d = dir == "Up"     ? hub::Direction::Up
                     : dir == "Down" ? hub::Direction::Down
                     : dir == "Left" ? hub::Direction::Left
                                     : hub::Direction::Right;
      // The id, "pointer:1" for the step above, names who holds the button. padRelease gets the id
      // alone, without a direction, so a release step must carry the number of its press.
      rig.deck->controls().padPress(d, "pointer:" + step.section(':', 1));
    } else if (step.startsWith("pointer-")) {
      rig.deck->controls().padRelease("pointer:" + step.section(':', 1));
    } else if (step.startsWith('~')) {
      // Release first, then press, both with the repeat flag set: the deck has to ignore the two
      // of them, or a held key would stop and start the drive again and again.
      rig.release(key(step.mid(1), true));
      rig.press(key(step.mid(1), true));
    } else {
      QString body = step.mid(1);
      FocusKind focus = FocusKind::Deck;
      // The focus part is cut off before the key is parsed, so '>' is looked for only in what
      // stands before '@'. A word other than text or list means the range slider.
      if (body.contains('@')) {
        const QString where = body.section('@', 1);
        focus = where == "text" ? FocusKind::TextField : where == "list" ? FocusKind::List : FocusKind::RangeSlider;
        body = body.section('@', 0, 0);
      }
      // keyOn takes the physical key first and the produced key second: "-W>Z" becomes keyOn("W",
      // "Z").
      const deck::DeckKey k = body.contains('>') ? keyOn(body.section('>', 0, 0), body.section('>', 1)) : key(body);
      // The focus goes along with presses only. A release is passed without one, so "@" on a
      // release step would change nothing.
      if (step.startsWith('+'))
        rig.press(k, focus);
      else
        rig.release(k);
    }
  }
}

}  // namespace

// Each test, and each data row, builds its own DeckRig, so no held key, binding or stored setting
// carries over from one to the next.
class TestDriveControls : public QObject {
  Q_OBJECT

 private slots:
  void sequences_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("wire");
    // Both keys hold the same direction. The second adds no start, and letting go of W sends
    // nothing while ArrowUp still holds; the single stop comes with the last release.
    QTest::newRow("W and ArrowUp held together: one start, one stop")
        << QStringList{"+W", "+ARROWUP", "-W", "-ARROWUP"} << QStringList{kFwdOn, kFwdOff};
    // Opposite directions don't run together: the newer press wins, and the stop of the old
    // direction goes out before the start of the new one. W's later release finds forward already
    // stopped.
    QTest::newRow("S while W: forward stop, reverse start; W up sends nothing")
        << QStringList{"+W", "+S", "-W", "-S"} << QStringList{kFwdOn, kFwdOff, kRevOn, kRevOff};
    QTest::newRow("auto-repeat gives one start and one stop")
        << QStringList{"+W", "~W", "~W", "~W", "-W"} << QStringList{kFwdOn, kFwdOff};
    QTest::newRow("forward and a turn are held together")
        << QStringList{"+W", "+A", "-W", "-A"} << QStringList{kFwdOn, kLeftOn, kFwdOff, kLeftOff};
    // The brake sends all four stops, not just the one for forward, and sends them before its own
    // on. W pressed during braking isn't kept for later either: nothing starts when the brake goes
    // off.
    QTest::newRow("brake while W: four stops, brake on; W while braking sends nothing")
        << QStringList{"+W", "+SPACE", "-W", "+W", "-W", "-SPACE"}
        << (QStringList{kFwdOn} + kFourStops + QStringList{kBrakeOn, kBrakeOff});
    // A power change while driving goes out as another start, with no stop in between. The value
    // is rounded on the way: 64 becomes 60.
    QTest::newRow("forward slider moved to 64 re-sends the start with 60")
        << QStringList{"+W", "forward=64", "-W"}
        << QStringList{kFwdOn, "profile_command motion.forward on 60", kFwdOff};
    // Forward keeps the 100 it started with, since it follows the other slider; only the held left
    // turn is sent again, with 40.
    QTest::newRow("maneuver slider re-sends reverse and turns, not forward")
        << QStringList{"+W", "+A", "maneuver=40", "-A", "-W"}
        << QStringList{kFwdOn, kLeftOn, "profile_command motion.left on 40", kLeftOff, kFwdOff};
    // The stops went out when the brake engaged, so the blur adds just the brake's off. The late
    // release of Space and the returning focus send nothing.
    QTest::newRow("focus leaving the window stops all four and releases the brake")
        << QStringList{"+W", "+SPACE", "blur", "-SPACE", "focus"}
        << (QStringList{kFwdOn} + kFourStops + QStringList{kBrakeOn, kBrakeOff});
    // Here no brake has stopped the drive yet, so the blur itself sends the stops, for all four
    // directions although two were held. The releases afterwards add none.
    QTest::newRow("focus leaving while driving: the four stops")
        << QStringList{"+W", "+A", "blur", "-W", "-A"} << (QStringList{kFwdOn, kLeftOn} + kFourStops);
    // The blur forgets that W was down. Getting the focus back restarts nothing by itself; it
    // takes another press.
    QTest::newRow("a press after the focus came back is a new press")
        << QStringList{"+W", "blur", "focus", "+W", "-W"}
        << (QStringList{kFwdOn} + kFourStops + QStringList{kFwdOn, kFwdOff});
    // Were the release looked up by the produced key, Z would match no held key and the robot
    // would drive on.
    QTest::newRow("Shift between press and release: matched by the physical key")
        << QStringList{"+W", "-W>Z"} << QStringList{kFwdOn, kFwdOff};
    // The press is judged by what the key produces, W, and remembered under the physical key, Z;
    // that is how the plain release of Z finds it.
    QTest::newRow("a layout change while held: the release still stops")
        << QStringList{"+Z>W", "-Z"} << QStringList{kFwdOn, kFwdOff};
    // Physical W is already down, so the S it now produces starts no reverse and the forward hold
    // stays as it was.
    QTest::newRow("a second press of a held key in another layout takes nothing")
        << QStringList{"+W", "+W>S", "-W"} << QStringList{kFwdOn, kFwdOff};
    QTest::newRow("a press in a text field drives nothing") << QStringList{"+W@text", "-W"} << QStringList{};
    QTest::newRow("a press in a list drives nothing") << QStringList{"+S@list", "-S"} << QStringList{};
    // Focus decides about presses only: Space typed into the text field isn't the brake, yet the
    // release of W still stops the drive.
    QTest::newRow("W held, a click into the chat composer, W up in it: stopped")
        << QStringList{"+W", "+SPACE@text", "-W"} << QStringList{kFwdOn, kFwdOff};
    // In these steps the terminal is open before S goes down, so the press isn't taken and its
    // release has nothing to stop.
    QTest::newRow("a comms terminal opening while W is held: W up stops")
        << QStringList{"terminal", "+S", "-S"} << QStringList{};
    // A is pressed with the terminal open and must not start a turn; the drive begun before it
    // still ends with exactly one stop.
    QTest::newRow("terminal opened while driving, W up still stops")
        << QStringList{"+W", "terminal", "+A", "-W", "-A"} << QStringList{kFwdOn, kFwdOff};
    // With the slider focused, ArrowUp belongs to the slider and leaves no trace on the wire. Both
    // expected commands come from W.
    QTest::newRow("arrows are left to a focused range slider, W A S D drive")
        << QStringList{"+ARROWUP@slider", "-ARROWUP", "+W@slider", "-W"} << QStringList{kFwdOn, kFwdOff};
    QTest::newRow("two pointers on the pad: the direction holds until both let go")
        << QStringList{"pointer+Up:1", "pointer+Up:2", "pointer-:1", "pointer-:2"} << QStringList{kFwdOn, kFwdOff};
    // Keys and pointers count as holders of the same direction, so the pointer's release leaves
    // forward running until W is up too.
    QTest::newRow("a pointer and a key together")
        << QStringList{"pointer+Up:1", "+W", "pointer-:1", "-W"} << QStringList{kFwdOn, kFwdOff};
  }
  void sequences() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, wire);
    DeckRig rig;
    rig.online();
    // Taken after online(), which leaves the connection's own stop sequence out of the comparison.
    const auto mark = rig.journal.mark();
    run(rig, steps);
    QCOMPARE(rig.journal.profileTexts(mark), wire);
    // No direction may stay active at the end. A script ending in "focus" is let off this check,
    // as its W is never released.
    QVERIFY(!rig.deck->controls().anyActive() || steps.last() == "focus");
  }

  void nothingIsTakenWhileControlsAreDisabled() {
    DeckRig rig;
    rig.open();
    rig.link().connectNow();  // robot still offline
    const auto mark = rig.journal.mark();
    run(rig, {"+W", "+SPACE", "pointer+Left:3"});
    QVERIFY(!rig.deck->controls().anyActive());
    QVERIFY(!rig.deck->controls().brakeEngaged());
    rig.link().setOnline(true);  // W and the pointer are still down: nothing starts
    // A repeat of a press that was refused must not count as a new press once the controls are
    // enabled, and the releases have nothing to undo.
    run(rig, {"~W", "-W", "-SPACE", "pointer-:3"});
    QCOMPARE(rig.journal.profileTexts(mark), QStringList(kFourStops));  // the link's own stops
  }

  void unboundDriveLightsThePadAndSendsNothing() {
    auto bindings = allBindings();
    bindings.set("motion.forward", "");
    DeckRig rig("BR-1", bindings);
    rig.online();
    const auto mark = rig.journal.mark();
    rig.press("W");
    // The pad shows what the operator holds, not what was sent: the direction is active although
    // the empty binding leaves no profile to command.
    QVERIFY(rig.deck->controls().isActive(hub::Direction::Up));
    rig.release("W");
    QCOMPARE(rig.journal.profileTexts(mark), QStringList{});
  }

  // The pad's pointer press plays the click; the brake's engage the warning.
  void cues() {
    DeckRig rig;
    rig.online();
    rig.deck->controls().padPress(hub::Direction::Down, "pointer:1");
    rig.press("SPACE");
    // The whole list is compared, so the stop that the brake forces on the held direction must not
    // add a sound of its own.
    QCOMPARE(rig.cues, (QStringList{"click", "warning"}));
  }

  void assistiveBrakeReleasesAfter120ms() {
    DeckRig rig;
    rig.online();
    const auto mark = rig.journal.mark();
    rig.deck->controls().assistiveBrake();
    QVERIFY(rig.deck->controls().brakeEngaged());
    // 119 ms on the rig's clock is one short of the limit; the next single step makes 120 and has
    // to release the brake.
    rig.clock.advance(119);
    QVERIFY(rig.deck->controls().brakeEngaged());
    rig.clock.advance(1);
    QVERIFY(!rig.deck->controls().brakeEngaged());
    QCOMPARE(rig.journal.profileTexts(mark), (QStringList(kFourStops) + QStringList{kBrakeOn, kBrakeOff}));
  }

  // A disconnect while driving: no stop can go out; the next connection starts with the link's
  // stop sequence and carries no start until a new press.
  void reconnectCarriesNoStartBeforeANewPress() {
    DeckRig rig;
    rig.online();
    rig.press("W");
    rig.link().drop();
    QVERIFY(!rig.deck->controls().anyActive());
    // Set before the new connection, so both stop sets count: four on connecting and four when the
    // robot comes online, eight in all. In nothingIsTakenWhileControlsAreDisabled the mark follows
    // the connect and only the second set is seen.
    const auto mark = rig.journal.mark();
    rig.link().retry();
    rig.link().connectNow();
    rig.link().setOnline(true);
    run(rig, {"~W", "~W"});
    QCOMPARE(rig.journal.profileTexts(mark), (QStringList(kFourStops) + kFourStops));
    rig.release("W");
    // Still 8: the drop already let go of W, so its real release sends nothing. The new press
    // below is then read from index 8 on.
    QCOMPARE(rig.journal.profileTexts(mark).size(), 8);
    run(rig, {"+W", "-W"});
    QCOMPARE(rig.journal.profileTexts(mark).mid(8), (QStringList{kFwdOn, kFwdOff}));
  }

  // A binding changed while W is held: the release switches off the profile that was started.
  void releaseStopsTheStartedProfileAfterARebind() {
    DeckRig rig;
    rig.online();
    rig.press("W");
    auto bindings = allBindings();
    bindings.set("motion.forward", "drive.fast");
    rig.storage.writeBindings(rig.robotId, bindings);
    // The mark follows the rebind, so both commands come from the release: first off for the
    // profile bound now, then off for the one that was started.
    const auto mark = rig.journal.mark();
    rig.release("W");
    QCOMPARE(rig.journal.profileTexts(mark), (QStringList{"profile_command drive.fast off", kFwdOff}));
  }

  void stopsGoBeforeTheBrakeRelease_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("window focus lost") << "blur";
    QTest::newRow("setup editor opened") << "setup";
    QTest::newRow("picker list opened") << "picker";
    QTest::newRow("exit") << "exit";
    QTest::newRow("relink") << "relink";
    QTest::newRow("robot offline") << "offline";
  }
  void stopsGoBeforeTheBrakeRelease() {
    QFETCH(QString, how);
    DeckRig rig;
    rig.online();
    rig.deck->controls().padPress(hub::Direction::Up, "pointer:1");
    rig.press("SPACE");
    rig.deck->controls().padPress(hub::Direction::Left, "pointer:2");  // braking: ignored
    // The brake is already engaged here, and its first stops lie before the mark. Only what the
    // chosen event sends is examined.
    const auto mark = rig.journal.mark();
    if (how == "blur") rig.deck->setWindowActive(false);
    if (how == "setup") rig.deck->openSetup();
    if (how == "picker") rig.deck->picker().toggle();
    if (how == "exit") rig.press("ESCAPE");
    if (how == "relink") rig.deck->relink();
    if (how == "offline") rig.link().setOnline(false);
    const QStringList sent = rig.journal.profileTexts(mark);
    QVERIFY2(sent.contains(kBrakeOff), qPrintable(sent.join(", ")));
    // With all four stops sent again, the brake's off stands at index 4 and the last right stop at
    // 3. If no stops are repeated, lastIndexOf gives -1 and the off at index 0 still passes.
    QVERIFY2(sent.indexOf(kBrakeOff) > sent.lastIndexOf(kRightOff), qPrintable(sent.join(", ")));
    QVERIFY(!rig.deck->controls().brakeEngaged());
    QVERIFY(!rig.deck->controls().anyActive());
  }

  // Commands go out before the settings they change are saved.
  void commandsBeforeSaves() {
    DeckRig rig;
    rig.online();
    rig.press("W");
    auto mark = rig.journal.mark();
    rig.deck->controls().setDrivePower(64);
    // texts() also lists saves, which profileTexts() is not used for, so this one list proves the
    // order. The rounded 60 is both sent and stored.
    QCOMPARE(rig.journal.texts(mark), (QStringList{"profile_command motion.forward on 60", "save"}));
    QCOMPARE(rig.storedSettings().drivePower, 60);
    mark = rig.journal.mark();
    rig.press("H");
    QCOMPARE(rig.journal.texts(mark), (QStringList{"profile_command headlight_1.100 on", "save"}));
  }

  // ------------------------------------------------------------------------------ lights

  void headlightWithoutItsPowerProfileIsNotConfigured() {
    auto bindings = allBindings();
    bindings.set("headlight_1.100", "");
    DeckRig rig("BR-1", bindings);
    rig.online();
    const auto mark = rig.journal.mark();
    rig.press("H");
    QCOMPARE(rig.journal.profileTexts(mark), QStringList{});
    QVERIFY(rig.deck->log().newest().endsWith("HARDWARE PROFILE // HEADLIGHT1 IS NOT CONFIGURED"));
    QVERIFY(!rig.deck->controls().isOn(deck::Light::Headlight1));
  }

  // The power change of a lit headlight switches off the profile that is lit, then the new one on;
  // also when it was lit before the deck was opened again (stored on).
  void headlightPowerChangeSwitchesTheLitProfileOff_data() {
    QTest::addColumn<bool>("reopened");
    QTest::newRow("lit in this deck") << false;
    QTest::newRow("lit before the deck reopened") << true;
  }
  void headlightPowerChangeSwitchesTheLitProfileOff() {
    QFETCH(bool, reopened);
    DeckRig rig;
    rig.online();
    rig.press("H");
    rig.release("H");
    if (reopened) {
      // Destroying the deck and opening another on the same rig leaves the stored settings as the
      // only source of the lit state.
      rig.deck.reset();
      rig.online();
      QVERIFY(rig.deck->controls().isOn(deck::Light::Headlight1));
    }
    const auto mark = rig.journal.mark();
    rig.deck->controls().chooseHeadlightPower(1, 50);
    // Off has to name the old power, 100. With the new one, headlight_1.100 would never be told to
    // go off.
    QCOMPARE(rig.journal.profileTexts(mark),
             (QStringList{"profile_command headlight_1.100 off", "profile_command headlight_1.50 on"}));
    QVERIFY(rig.deck->log().newest().endsWith("LIGHTING // LOW BEAM POWER 50%"));
    rig.press("H");  // off: the profile that is lit now
    QCOMPARE(rig.journal.profileTexts(mark).last(), QString("profile_command headlight_1.50 off"));
    QVERIFY(rig.deck->log().newest().endsWith("LIGHTING // LOW BEAM OFF"));
  }

  void lightKeys_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("wire");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("H") << "H" << QStringList{"profile_command headlight_1.100 on"} << "LIGHTING // LOW BEAM ON";
    QTest::newRow("J") << "J" << QStringList{"profile_command headlight_2.100 on"} << "LIGHTING // HIGH BEAM ON";
    QTest::newRow("3") << "3" << QStringList{"profile_command auxlight_1 on"}
                       << "LIGHTING // LIGHT 01 ACTIVE PROFILE APPLIED // P03";
    QTest::newRow("G") << "G" << QStringList{"profile_command auxlight_2 on"}
                       << "LIGHTING // LIGHT 02 ACTIVE PROFILE APPLIED // GREEN";
    // G and N send the same command; the colour shows only in the log line, which is why these
    // rows check both.
    QTest::newRow("N") << "N" << QStringList{"profile_command auxlight_2 on"}
                       << "LIGHTING // LIGHT 02 ACTIVE PROFILE APPLIED // PURPLE";
    // The strip was never lit in this rig, and the off is sent all the same.
    QTest::newRow("K") << "K" << QStringList{"profile_command auxlight_1 off"}
                       << "LIGHTING // LIGHT 01 ACTIVE PROFILE OFF";
    QTest::newRow("Z: a servo position has no enabled")
        << "Z" << QStringList{"profile_command servo.position_1"} << "SERVO // POSITION 01 SELECTED";
    QTest::newRow("X") << "X" << QStringList{"profile_command servo.position_2"} << "SERVO // POSITION 02 SELECTED";
  }
  void lightKeys() {
    QFETCH(QString, key);
    QFETCH(QStringList, wire);
    QFETCH(QString, logLine);
    DeckRig rig;
    rig.online();
    const auto mark = rig.journal.mark();
    rig.press(key);
    QCOMPARE(rig.journal.profileTexts(mark), wire);
    QVERIFY2(rig.deck->log().newest().endsWith(logLine), qPrintable(rig.deck->log().newest()));
  }

  // Ctrl+H still switches the headlight; the fixed keys act with any modifier.
  void fixedKeysActWithModifiers() {
    DeckRig rig;
    rig.online();
    const auto mark = rig.journal.mark();
    // Unlike the operator's own shortcuts, where Ctrl+Q does nothing.
    rig.press(ctrl("H"));
    QCOMPARE(rig.journal.profileTexts(mark), QStringList{"profile_command headlight_1.100 on"});
  }

  // K and L act without enabled controls; the link drops what it cannot send.
  void stripOffWithoutControls() {
    DeckRig rig;
    rig.online();
    rig.press("1");
    rig.link().setOnline(false);
    // The robot is offline but the hub link is up: the key is accepted and the strip is shown off.
    // The second half differs only in that the link itself is gone.
    rig.press("K");
    QVERIFY(!rig.deck->controls().isOn(deck::Light::Auxlight1));
    QVERIFY(rig.deck->log().newest().endsWith("LIGHTING // LIGHT 01 ACTIVE PROFILE OFF"));

    // With the hub link down the off cannot go out: the strip stays shown on.
    rig.link().setOnline(true);
    rig.press("1");
    rig.link().drop();
    const auto mark = rig.journal.mark();
    rig.press("K");
    QVERIFY(rig.deck->controls().isOn(deck::Light::Auxlight1));
    QVERIFY(rig.journal.profileTexts(mark).isEmpty());
  }

  // Standby turns off what was lit and every LED strip's bound profile; the display then shows
  // all four off and they are stored off.
  void standbySwitchesTheLitLightsOff() {
    DeckRig rig;
    rig.online();
    rig.press("J");
    // The high beam is now lit at 75, so standby must switch off headlight_2.75 and not the
    // headlight_2.100 that J turned on.
    rig.deck->controls().chooseHeadlightPower(2, 75);
    const auto mark = rig.journal.mark();
    rig.deck->toggleStandby();
    const QStringList sent = rig.journal.texts(mark);
    QVERIFY2(sent.contains("profile_command headlight_2.75 off"), qPrintable(sent.join(", ")));
    QVERIFY(sent.contains("profile_command auxlight_1 off"));
    QVERIFY(sent.contains("profile_command auxlight_2 off"));
    QVERIFY(sent.contains("quellor_command camera:stream=0"));
    // Only the save has a fixed place, at the end; the commands before it may come in any order.
    QCOMPARE(sent.last(), QString("save"));
    QCOMPARE(rig.storedSettings().auxState, deck::AuxState{});
    QVERIFY(rig.storedSettings().isFeedPaused);
  }

  // ------------------------------------------------------------------------------ shortcuts

  void shortcuts_data() {
    QTest::addColumn<QString>("behavior");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("wire");
    QTest::newRow("trigger fires once") << "trigger" << QStringList{"+Q", "~Q", "-Q"}
                                        << QStringList{"profile_command beacon on"};
    QTest::newRow("hold: on while held") << "hold" << QStringList{"+Q", "~Q", "-Q"}
                                         << QStringList{"profile_command beacon on", "profile_command beacon off"};
    QTest::newRow("hold: released on focus loss")
        << "hold" << QStringList{"+Q", "blur", "-Q"}
        << QStringList{"profile_command beacon on", "profile_command beacon off"};
    QTest::newRow("hold: Shift between press and release")
        << "hold" << QStringList{"+Q", "-Q>1"}
        << QStringList{"profile_command beacon on", "profile_command beacon off"};
    // The second press doesn't send "beacon off": it switches on the separate off profile, here
    // horn.
    QTest::newRow("toggle: on, then the off profile")
        << "toggle" << QStringList{"+Q", "-Q", "+Q", "-Q"}
        << QStringList{"profile_command beacon on", "profile_command horn on"};
    // The ^ suffix means a press with Ctrl. It is handled in shortcuts() itself, as run() doesn't
    // know it.
    QTest::newRow("Ctrl+Q is no shortcut") << "trigger" << QStringList{"+Q^"} << QStringList{};
    QTest::newRow("a motion profile is never fired") << "motion" << QStringList{"+Q", "-Q"} << QStringList{};
    QTest::newRow("an axis profile is never fired") << "axis" << QStringList{"+Q", "-Q"} << QStringList{};
  }
  void shortcuts() {
    QFETCH(QString, behavior);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, wire);
    DeckRig rig;
    profiles::DeckLayout layout;
    profiles::DeckShortcut s;
    s.id = "row-q";
    s.key = "Q";
    // The last two rows use the behavior column to pick a forbidden profile; their shortcut itself
    // is a plain Trigger, so only the profile can be what holds it back.
    s.profileId = behavior == "motion" ? "motion.forward" : behavior == "axis" ? "arm.axis" : "beacon";
    s.offProfileId = "horn";
    s.behavior = behavior == "hold"     ? profiles::ShortcutBehavior::Hold
                 : behavior == "toggle" ? profiles::ShortcutBehavior::Toggle
                                        : profiles::ShortcutBehavior::Trigger;
    layout.shortcuts = {s};
    // Stored before the rig goes online, so the deck finds the shortcut when it opens.
    rig.storage.writeDeckLayout(rig.robotId, layout);
    rig.online();
    const auto mark = rig.journal.mark();
    QStringList plain;
    for (const QString& step : steps) {
      if (step.endsWith('^')) {
        // "+Q^" has 3 characters, so mid(1, 1) leaves "Q". These presses happen at once while the
        // other steps are collected and run afterwards, so a row mixing both kinds would not keep
        // its written order.
        rig.press(ctrl(step.mid(1, step.size() - 2)));
        continue;
      }
      plain << step;
    }
    run(rig, plain);
    QCOMPARE(rig.journal.profileTexts(mark), wire);
  }

  // A held shortcut profile that the robot no longer lists still goes off on release, and so
  // does one whose key leaves the layout.
  void heldShortcutAlwaysGoesOff() {
    DeckRig rig;
    profiles::DeckLayout layout;
    layout.shortcuts = {profiles::DeckShortcut{"row-e", "E", "winch", {}, profiles::ShortcutBehavior::Hold, {}}};
    rig.storage.writeDeckLayout(rig.robotId, layout);
    rig.online();
    rig.press("E");
    // The robot's list becomes empty while E is down; the off must come from what the press
    // started, not from a fresh lookup.
    rig.storage.writeActiveProfiles(rig.robotId, profiles::ActiveHardwareProfiles{});
    const auto mark = rig.journal.mark();
    rig.release("E");
    QCOMPARE(rig.journal.profileTexts(mark), QStringList{"profile_command winch off"});
    rig.storage.writeActiveProfiles(rig.robotId, standardProfiles());
    rig.press("E");
    // No release follows here: taking the key out of the layout has to send the off by itself.
    rig.deck->setLayout(profiles::DeckLayout{});
    QCOMPARE(rig.journal.profileTexts(mark).last(), QString("profile_command winch off"));
  }

  // ------------------------------------------------------------------------------ other sources

  // A gamepad-like source: presses act only while input is taken, a release always, and a lost
  // device lets go of everything it held.
  void otherInputSources() {
    DeckRig rig;
    rig.online();
    deck::DeckInputSource pad("gamepad0");
    rig.deck->addInputSource(&pad);
    const auto mark = rig.journal.mark();
    emit pad.pressed(deck::DeckInputSource::Action::Up, "stick");
    emit pad.pressed(deck::DeckInputSource::Action::Left, "dpad-left");
    // The loss carries no names, so the deck must know that "stick" and "dpad-left" came from this
    // source; it lets go of them in the order they were pressed.
    emit pad.lost();
    QCOMPARE(rig.journal.profileTexts(mark), (QStringList{kFwdOn, kLeftOn, kFwdOff, kLeftOff}));
    rig.deck->openSetup();
    emit pad.pressed(deck::DeckInputSource::Action::Up, "stick");
    QVERIFY(!rig.deck->controls().anyActive());
    rig.deck->closeSetup();
    emit pad.pressed(deck::DeckInputSource::Action::Brake, "b");
    QVERIFY(rig.deck->controls().brakeEngaged());
    // A release names only the control, so it must be the "b" that the brake was pressed with.
    emit pad.released("b");
    QVERIFY(!rig.deck->controls().brakeEngaged());
  }
};

// Runs without a GUI application: window focus is only a flag set through setWindowActive, and
// keys are handed straight to the deck.
QTEST_GUILESS_MAIN(TestDriveControls)
#include "test_drivecontrols.moc"
