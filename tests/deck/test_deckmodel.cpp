// The deck model on virtual time with recording links: its conditions and status, standby, exit,
// RELINK, a robot switch, the head-up display's values and the speaker dialog.

#include <QtTest>

#include "core/decklog.h"
#include "deck/hudsnapshot.h"
#include "deck/robotdrivereport.h"
#include "deck/rosterpicker.h"
#include "deckrig.h"

using namespace pelorin;
using namespace deckfake;

namespace {

const QString kFwdOn = "profile_command motion.forward on 100";
const QString kFwdOff = "profile_command motion.forward off";
const QStringList kFourStops{kFwdOff, "profile_command motion.reverse off", "profile_command motion.left off",
                             "profile_command motion.right off"};

// The wires of one connection, as text.
QStringList wiresOf(const Journal& journal, int connection, qsizetype from = 0) {
  QStringList out;
  for (qsizetype i = from; i < journal.wires.size(); ++i)
    if (journal.wires[i].connection == connection) out << journal.wires[i].text();
  return out;
}

deck::DeckMediaState mediaReport(bool video = true, bool speakerReady = true) {
  deck::DeckMediaState s;
  s.available = true;
  s.video = video;
  s.robotAudio = true;
  s.speakerReady = speakerReady;
  s.profiles = {"544p25", "720p30"};
  s.status = "Media connected";
  s.requestedVolume = 40;
  return s;
}

// A full set of readings, as a robot sends them.
hub::TelemetrySnapshot readings() {
  hub::TelemetrySnapshot t;
  t.temperature = 31.5;
  t.currentA = 1.82;
  t.voltageV = 12.1;
  t.uptimeMs = 61000;
  t.batterySegments = 8;
  t.networkConnected = true;
  t.networkRssiDbm = std::optional<double>(-58);
  return t;
}

QStringList regionNames(const QList<deck::HudRegion>& regions) {
  static const char* const kNames[] = {"clock", "link", "figures", "energy", "temperature", "rates", "hints", "log"};
  QStringList out;
  for (const deck::HudRegion r : regions) out << kNames[static_cast<int>(r)];
  return out;
}

}  // namespace

class TestDeckModel : public QObject {
  Q_OBJECT

 private slots:
  void status_data() {
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("tone");
    QTest::addColumn<bool>("controls");
    QTest::newRow("opening") << ""
                             << "LINKING"
                             << "linking" << false;
    QTest::newRow("hub connected, robot offline") << "connect"
                                                  << "TARGET OFFLINE"
                                                  << "offline" << false;
    QTest::newRow("robot online") << "connect online"
                                  << "ROBOT ONLINE"
                                  << "online" << true;
    QTest::newRow("connect error") << "fail"
                                   << "LINK OFFLINE"
                                   << "offline" << false;
    QTest::newRow("reconnection attempt") << "fail retry"
                                          << "LINKING"
                                          << "linking" << false;
    QTest::newRow("connection lost") << "connect online drop"
                                     << "LINK OFFLINE"
                                     << "offline" << false;
    QTest::newRow("robot offline by status") << "connect online offline"
                                             << "TARGET OFFLINE"
                                             << "offline" << false;
    QTest::newRow("exiting") << "connect online exit"
                             << "STANDING DOWN"
                             << "linking" << false;
    QTest::newRow("relink pending: still connected, robot no longer online") << "connect online relink"
                                                                             << "TARGET OFFLINE"
                                                                             << "linking" << false;
    QTest::newRow("standby") << "connect online standby"
                             << "ROBOT ONLINE"
                             << "online" << false;
  }
  void status() {
    QFETCH(QString, steps);
    QFETCH(QString, label);
    QFETCH(QString, tone);
    QFETCH(bool, controls);
    DeckRig rig;
    rig.open();
    for (const QString& step : steps.split(' ', Qt::SkipEmptyParts)) {
      if (step == "connect") rig.link().connectNow();
      if (step == "online") rig.link().setOnline(true);
      if (step == "offline") rig.link().setOnline(false);
      if (step == "fail") rig.link().failConnect();
      if (step == "retry") rig.link().retry();
      if (step == "drop") rig.link().drop();
      if (step == "exit") rig.deck->requestExit();
      if (step == "relink") rig.deck->relink();
      if (step == "standby") rig.deck->toggleStandby();
    }
    QCOMPARE(rig.deck->statusLabel(), label);
    QCOMPARE(rig.deck->statusTone(), tone);
    QCOMPARE(rig.deck->controlsEnabled(), controls);
    QCOMPARE(rig.deck->controls().controlsEnabled(), controls);
    QCOMPARE(rig.deck->picker().statusLabel(), label);
  }

  // Exit: the stops, the brake released after them, "camera:stream" "0", and the back action
  // 120 ms later; a second press changes nothing.
  void exitStopsThenLeaves() {
    DeckRig rig;
    rig.online();
    rig.press("W");
    rig.press("SPACE");
    const auto mark = rig.journal.mark();
    QVERIFY(rig.press("ESCAPE"));
    rig.deck->requestExit();
    const QStringList sent = rig.journal.texts(mark);
    QCOMPARE(sent.last(), QString("quellor_command camera:stream=0"));
    QVERIFY(sent.indexOf("profile_command motion.brake off") > sent.indexOf("profile_command motion.right off"));
    QCOMPARE(rig.cues.count("click"), 1);
    rig.clock.advance(119);
    QVERIFY(rig.backs.isEmpty());
    rig.clock.advance(1);
    QCOMPARE(rig.backs, QStringList{"back"});
    rig.press("W");  // nothing is taken while standing down
    QVERIFY(!rig.deck->controls().anyActive());
  }

  // RELINK and then MENU before the new link is built: the deck leaves without building one.
  void exitDuringRelinkBuildsNoLink() {
    DeckRig rig;
    rig.online();
    rig.deck->relink();
    rig.clock.advance(60);
    rig.deck->requestExit();
    const qsizetype links = rig.links.size();
    rig.clock.advance(deck::DeckModel::kRelinkDelayMs);
    QCOMPARE(rig.links.size(), links);
    QCOMPARE(rig.backs, QStringList{"back"});
  }

  // The robot coming back online while the deck leaves does not reopen the media it closed.
  void onlineDuringExitKeepsMediaClosed() {
    DeckRig rig;
    rig.withMedia = true;
    rig.online();
    rig.link().setOnline(false);
    rig.deck->requestExit();
    rig.link().fakeMedia()->calls.clear();
    rig.link().setOnline(true);
    QVERIFY(!rig.link().fakeMedia()->calls.contains("resume"));
  }

  // Escape that repeats does not exit; Escape in a text field does.
  void escapeRules() {
    DeckRig rig;
    rig.online();
    rig.press(key("ESCAPE", true));
    QVERIFY(!rig.deck->isExiting());
    rig.press(key("ESCAPE"), deck::FocusKind::TextField);
    QVERIFY(rig.deck->isExiting());
  }

  // Two RELINK presses within 120 ms build one new link; the old one is torn down with its stops.
  void relinkBuildsOneNewLink() {
    DeckRig rig;
    rig.online();
    rig.press("W");
    rig.deck->relink();
    rig.clock.advance(60);
    rig.deck->relink();
    QVERIFY(!rig.deck->relinkEnabled());
    rig.clock.advance(60);
    QCOMPARE(rig.links.size(), 2);
    QVERIFY(rig.links.first().isNull());
    const QStringList old = wiresOf(rig.journal, 1);
    QCOMPARE(old.last(), QString("close"));
    QVERIFY(old.indexOf(kFwdOff, old.indexOf(kFwdOn)) > 0);
    rig.clock.advance(1000);
    QCOMPARE(rig.links.size(), 2);
    QVERIFY(!rig.link().setup().mediaPath);  // a relinked link starts off the media path
  }

  // A picker switch while driving: the old robot is stopped before its disconnect, and the new
  // robot's deck starts nothing, neither from the still-held key nor from its release.
  void robotSwitchWhileDriving() {
    DeckRig rig;
    rig.online();
    QStringList chosen;
    connect(rig.deck.get(), &deck::DeckModel::brontalSelected, this, [&](const QString& id) { chosen << id; });
    rig.press("W");
    rig.deck->picker().toggle();
    QCOMPARE(wiresOf(rig.journal, 1).mid(wiresOf(rig.journal, 1).indexOf(kFwdOn) + 1).first(), kFwdOff);
    rig.deck->picker().choose("BR-2");
    QCOMPARE(chosen, QStringList{"BR-2"});
    rig.press("A");  // nothing is taken until the root replaces the deck
    QVERIFY(!rig.deck->controls().anyActive());

    // The root closes this deck and opens one for the other robot.
    rig.deck.reset();
    QCOMPARE(wiresOf(rig.journal, 1).last(), QString("close"));
    rig.robotId = "BR-2";
    rig.storage.writeBindings("BR-2", allBindings());
    rig.storage.writeActiveProfiles("BR-2", standardProfiles());
    rig.online();
    rig.press(key("W", true));
    rig.release("W");
    rig.release("A");
    const QStringList second = wiresOf(rig.journal, 2);
    QVERIFY2(!second.join(',').contains(" on"), qPrintable(second.join(", ")));
  }

  // A robot whose access has expired says so (status, picker, placeholder) and drives nothing,
  // also when its access ends while it drives: the controls go and what they held is stopped.
  void expiredAccessCannotDrive() {
    DeckRig rig;
    auto in = rig.inputs();
    const qint64 now = rig.clock.nowMs();
    in.brontal.expiresAt = QDateTime::fromMSecsSinceEpoch(now + 1500, Qt::UTC).toString(Qt::ISODate);
    in.robots = {in.brontal};
    rig.open(in);
    rig.link().connectNow();
    rig.link().setOnline(true);
    QVERIFY(rig.deck->controlsEnabled());
    QVERIFY(rig.press("W"));
    QVERIFY(rig.journal.profileTexts().contains(kFwdOn));
    const auto mark = rig.journal.mark();
    rig.clock.advance(2000);  // the clock tick after the expiry
    QVERIFY(rig.deck->accessExpired());
    QVERIFY(!rig.deck->controlsEnabled());
    QCOMPARE(rig.journal.profileTexts(mark).value(0), kFwdOff);
    QCOMPARE(rig.deck->statusLabel(), QString("ACCESS EXPIRED"));
    QCOMPARE(rig.deck->picker().statusLabel(), QString("ACCESS EXPIRED"));
    QCOMPARE(rig.deck->placeholderDetail(), QString("ACCESS EXPIRED"));
    QVERIFY(rig.deck->log().newest().endsWith("ACCESS EXPIRED // BR-1"));
    rig.release("W");
    const auto after = rig.journal.mark();
    rig.press("W");
    rig.release("W");
    QVERIFY(!rig.journal.profileTexts(after).join(',').contains(" on"));

    // The hub's own word counts too, whatever the roster says.
    in.brontal.expiresAt = QDateTime::fromMSecsSinceEpoch(now + 86'400'000, Qt::UTC).toString(Qt::ISODate);
    rig.deck->setRobots({in.brontal});
    QVERIFY(!rig.deck->accessExpired());
    emit rig.link().robotStatusReported("access_expired");
    QCOMPARE(rig.deck->statusLabel(), QString("ACCESS EXPIRED"));
    QVERIFY(!rig.deck->controlsEnabled());
    emit rig.link().robotStatusReported("online");
    QVERIFY(!rig.deck->accessExpired());

    // A renewal in the roster gives the controls back.
    in.brontal.expiresAt = QDateTime::fromMSecsSinceEpoch(now + 86'400'000, Qt::UTC).toString(Qt::ISODate);
    rig.deck->setRobots({in.brontal});
    QVERIFY(!rig.deck->accessExpired());
    QVERIFY(rig.deck->controlsEnabled());
  }

  // The hub's refusal of the token reaches the root (which signs out and leaves the deck).
  void hubRefusalOfTheTokenIsReported() {
    DeckRig rig;
    rig.open();
    QSignalSpy rejected(rig.deck.get(), &deck::DeckModel::signInRejected);
    emit rig.link().signInRejected();
    QCOMPARE(rejected.count(), 1);
  }

  // Choosing the robot that is already selected reports it again and leaves driving alone.
  void choosingTheSameRobot() {
    DeckRig rig;
    rig.online();
    QStringList chosen;
    connect(rig.deck.get(), &deck::DeckModel::brontalSelected, this, [&](const QString& id) { chosen << id; });
    rig.deck->picker().toggle();
    rig.deck->picker().choose("BR-1");
    QCOMPARE(chosen, QStringList{"BR-1"});
    rig.press("W");
    QVERIFY(rig.deck->controls().anyActive());
  }

  // Escape with the list open closes only the list; the next Escape exits.
  void escapeClosesThePickerFirst() {
    DeckRig rig;
    rig.online();
    rig.deck->picker().toggle();
    QVERIFY(rig.press("ESCAPE"));
    QVERIFY(!rig.deck->picker().isOpen());
    QVERIFY(!rig.deck->isExiting());
    rig.press("ESCAPE");
    QVERIFY(rig.deck->isExiting());
  }

  // The window closes while driving: the teardown delivers the stops before the close.
  void shutDownDeliversTheStops() {
    DeckRig rig;
    rig.online();
    rig.press("W");
    rig.deck->shutDown();
    const QStringList sent = wiresOf(rig.journal, 1);
    QCOMPARE(sent.last(), QString("close"));
    QVERIFY(sent.lastIndexOf(kFwdOff) > sent.indexOf(kFwdOn));
    rig.release("W");
    QCOMPARE(wiresOf(rig.journal, 1).last(), QString("close"));
  }

  // The link drops while W drives: the deck says the robot may still be moving and sounds the
  // warning until a connection delivers the stops, whichever way the link ends meanwhile.
  void lostWhileDrivingUntilTheStopsArrive_data() {
    QTest::addColumn<QString>("ending");
    QTest::newRow("the same link reconnects") << "reconnect";
    QTest::newRow("RELINK") << "relink";
    QTest::newRow("the deck is left") << "leave";
  }
  void lostWhileDrivingUntilTheStopsArrive() {
    QFETCH(QString, ending);
    DeckRig rig;
    rig.online();
    QList<hub::HubLinkSetup> leftBehind;
    rig.deck->setStopsLeftBehind([&](hub::HubLinkSetup s) { leftBehind << s; });
    rig.press("W");
    QVERIFY(!rig.deck->stopPending());
    rig.cues.clear();
    rig.link().drop();
    QVERIFY(rig.deck->stopPending());
    QCOMPARE(rig.deck->log().newest().section("] ", 1),
             QString("CONTROL LINK // ROBOT MAY STILL BE MOVING // RECONNECTING TO STOP IT"));
    QCOMPARE(rig.cues, QStringList{"warning"});
    rig.link().retry();  // reconnection attempts: the banner stays, RELINK stays usable
    QVERIFY(rig.deck->stopPending());
    QVERIFY(rig.deck->relinkEnabled());
    rig.clock.advance(deck::DeckModel::kStopAlarmMs * 2);
    QCOMPARE(rig.cues.size(), 3);
    rig.release("W");  // nothing can go out; the stops stay owed
    QVERIFY(rig.deck->stopPending());

    if (ending == "reconnect") {
      rig.link().connectNow();
    } else if (ending == "relink") {
      rig.deck->relink();
      rig.clock.advance(deck::DeckModel::kRelinkDelayMs);
      QCOMPARE(rig.links.size(), 2);
      // The new link takes over what the old one could not stop.
      QCOMPARE(rig.link().setup().started.profileOf("motion.forward"), std::optional<QString>("motion.forward"));
      QVERIFY(rig.deck->stopPending());
      rig.link().connectNow();
    } else {
      rig.deck->shutDown();
      QCOMPARE(leftBehind.size(), 1);
      QCOMPARE(leftBehind.first().robotId, QString("BR-1"));
      QVERIFY(leftBehind.first().started.mayBeMoving());
      return;
    }
    QVERIFY(!rig.deck->stopPending());
    QCOMPARE(rig.deck->log().newest().section("] ", 1), QString("CONTROL LINK // STOPS DELIVERED"));
    const QStringList sent = wiresOf(rig.journal, rig.link().connection());
    QCOMPARE(sent.value(0), QString("auth_quellor"));
    QCOMPARE(sent.value(1), kFwdOff);
    const int cues = rig.cues.size();
    rig.clock.advance(deck::DeckModel::kStopAlarmMs * 2);
    QCOMPARE(rig.cues.size(), cues);
    QVERIFY(leftBehind.isEmpty());
  }

  // A link that ends with nothing started owes nothing.
  void lostWhileStillOwesNothing() {
    DeckRig rig;
    rig.online();
    rig.press("W");
    rig.release("W");
    rig.link().drop();
    QVERIFY(!rig.deck->stopPending());
    QVERIFY(rig.cues.isEmpty() || !rig.cues.contains("warning"));
  }

  // ------------------------------------------------------------------------------ standby

  void standbyOnlyWhileTheLinkIsReady() {
    DeckRig rig;
    rig.open();
    rig.link().connectNow();
    rig.deck->toggleStandby();
    QVERIFY(!rig.deck->standby());
    rig.link().setOnline(true);
    rig.deck->toggleStandby();
    QVERIFY(rig.deck->standby());
    QVERIFY(rig.deck->log().newest().endsWith("SYSTEMS // STANDBY ENGAGED // VIDEO AND LIGHTS OFF"));
    rig.link().setOnline(false);
    rig.deck->toggleStandby();
    QVERIFY(rig.deck->standby());
  }

  // A robot stored in standby opens in standby: the camera start sends "0", the LED strips get
  // their off commands, and the FPS reads "--" even while frames arrive.
  void openingInStandby() {
    DeckRig rig;
    deck::BrontalControlSettings settings;
    settings.isFeedPaused = true;
    deck::saveControlSettings(rig.store, rig.robotId, settings);
    rig.online();
    QVERIFY(rig.deck->standby());
    const QStringList sent = wiresOf(rig.journal, 1);
    QVERIFY(sent.contains("quellor_command camera:stream=0"));
    QVERIFY(sent.contains("profile_command auxlight_1 off"));
    QVERIFY(sent.contains("profile_command auxlight_2 off"));
    QVERIFY(!rig.deck->placeholderVisible());
    emit rig.link().videoFrameReceived("jpeg");
    QVERIFY(!rig.deck->takeDecodedFrame(QSize(320, 240), rig.deck->pictureGeneration()));
    rig.clock.advance(1000);
    QCOMPARE(rig.deck->fpsText(), QString("--"));
    rig.deck->toggleStandby();
    QVERIFY(!rig.deck->standby());
    QVERIFY(wiresOf(rig.journal, 1).last() == "save" ||
            wiresOf(rig.journal, 1).contains("quellor_command camera:stream=1"));
  }

  // ------------------------------------------------------------------------------ video and HUD

  void jpegFramesAndTheFrameRate() {
    DeckRig rig;
    rig.online();
    QVERIFY(rig.deck->placeholderVisible());
    QCOMPARE(rig.deck->placeholderDetail(), QString("WAITING FOR BR-1"));
    const quint64 gen = rig.deck->pictureGeneration();
    for (int i = 0; i < 12; ++i) QVERIFY(rig.deck->takeDecodedFrame(QSize(480, 320), gen));
    QVERIFY(rig.deck->canvasVisible());
    QCOMPARE(rig.deck->bezelRatio(), 1.5);
    rig.clock.advance(1000);
    QCOMPARE(rig.deck->fpsText(), QString("12"));
    rig.clock.advance(1000);
    QCOMPARE(rig.deck->fpsText(), QString("--"));
    // A frame decoded before the picture was cleared is dropped.
    rig.link().drop();
    QVERIFY(!rig.deck->takeDecodedFrame(QSize(480, 320), gen));
    QVERIFY(rig.deck->placeholderVisible());
    QCOMPARE(rig.deck->placeholderDetail(), QString("HUB LINK REQUIRED"));
    // A 0x0 frame gives no ratio.
    (void)rig.deck->takeDecodedFrame(QSize(0, 0), rig.deck->pictureGeneration());
    QVERIFY(std::isfinite(rig.deck->bezelRatio()) && rig.deck->bezelRatio() > 0);
  }

  // The shown temperature eases over 1250 ms (cubic ease-out); unknown shows nothing.
  void temperatureEases() {
    DeckRig rig;
    rig.online();
    hub::TelemetrySnapshot s;
    s.temperature = 40;
    emit rig.link().telemetryReceived(s);
    QCOMPARE(*rig.deck->shownTemperature(), 0.0);
    rig.clock.advance(625);  // half way: 1 - 0.5^3 = 0.875
    QVERIFY(qAbs(*rig.deck->shownTemperature() - 35.0) < 1.0);
    rig.clock.advance(700);
    QCOMPARE(*rig.deck->shownTemperature(), 40.0);
    rig.link().drop();
    QVERIFY(!rig.deck->shownTemperature());
  }

  // The same reading again does not restart a running ease, and a settled value stays quiet.
  void repeatedTemperatureKeepsItsEase() {
    DeckRig rig;
    rig.online();
    QSignalSpy changes(rig.deck.get(), &deck::DeckModel::temperatureChanged);
    hub::TelemetrySnapshot s;
    s.temperature = 40;
    emit rig.link().telemetryReceived(s);
    rig.clock.advance(625);
    emit rig.link().telemetryReceived(s);  // half way there, the robot says 40 again
    rig.clock.advance(700);                // a restarted ease would still be on its way
    QCOMPARE(*rig.deck->shownTemperature(), 40.0);
    changes.clear();
    for (int i = 0; i < 5; ++i) emit rig.link().telemetryReceived(s);
    rig.clock.advance(1000);
    QCOMPARE(changes.size(), 0);
  }

  // The head-up display draws a region again only when what it shows changed: a telemetry
  // message that changes no shown text changes no region.
  void hudRegionsFollowTheirValues_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<double>("value");
    QTest::addColumn<QStringList>("regions");
    QTest::newRow("the same readings") << "" << 0.0 << QStringList{};
    QTest::newRow("uptime (not on the display)") << "uptime" << 62000.0 << QStringList{};
    QTest::newRow("voltage below the shown decimal") << "voltage" << 12.104 << QStringList{};
    QTest::newRow("voltage") << "voltage" << 11.9 << QStringList{"energy"};
    QTest::newRow("current") << "current" << 2.5 << QStringList{"energy"};
    QTest::newRow("battery") << "battery" << 3.0 << QStringList{"energy"};
    QTest::newRow("temperature") << "temperature" << 45.0 << QStringList{"temperature"};
    QTest::newRow("rssi") << "rssi" << -71.0 << QStringList{"rates"};
    QTest::newRow("rssi rounding to the same") << "rssi" << -58.2 << QStringList{};
    QTest::newRow("network down") << "network" << 0.0 << QStringList{"rates"};
  }

  void hudRegionsFollowTheirValues() {
    QFETCH(QString, field);
    QFETCH(double, value);
    QFETCH(QStringList, regions);
    DeckRig rig;
    rig.online();
    rig.deck->setReducedMotion(true);  // the temperature jumps: one message, one value
    emit rig.link().telemetryReceived(readings());
    const auto before = deck::HudSnapshot::of(*rig.deck);
    hub::TelemetrySnapshot next = readings();
    if (field == "uptime") next.uptimeMs = value;
    if (field == "voltage") next.voltageV = value;
    if (field == "current") next.currentA = value;
    if (field == "battery") next.batterySegments = int(value);
    if (field == "temperature") next.temperature = value;
    if (field == "rssi") next.networkRssiDbm = std::optional<double>(value);
    if (field == "network") next.networkConnected = value != 0;
    emit rig.link().telemetryReceived(next);
    QCOMPARE(regionNames(deck::HudSnapshot::of(*rig.deck).changedRegions(before)), regions);
  }

  // Time and state outside telemetry touch their own regions; readings vanish offline and in standby.
  void hudRegionsOutsideTelemetry() {
    DeckRig rig;
    rig.online();
    rig.deck->setReducedMotion(true);
    emit rig.link().telemetryReceived(readings());
    auto before = deck::HudSnapshot::of(*rig.deck);
    rig.clock.advance(deck::DeckModel::kClockMs);  // the clock and the telemetry age
    QCOMPARE(regionNames(deck::HudSnapshot::of(*rig.deck).changedRegions(before)), (QStringList{"clock", "link"}));
    before = deck::HudSnapshot::of(*rig.deck);
    rig.deck->log().add("SOMETHING HAPPENED");
    QCOMPARE(regionNames(deck::HudSnapshot::of(*rig.deck).changedRegions(before)), QStringList{"log"});
    before = deck::HudSnapshot::of(*rig.deck);
    rig.link().setOnline(false);
    QVERIFY(regionNames(deck::HudSnapshot::of(*rig.deck).changedRegions(before)).contains("energy"));
    rig.link().setOnline(true);
    before = deck::HudSnapshot::of(*rig.deck);
    rig.deck->toggleStandby();
    const QStringList hidden = regionNames(deck::HudSnapshot::of(*rig.deck).changedRegions(before));
    QVERIFY(hidden.contains("clock") && hidden.contains("link") && hidden.contains("log"));
  }

  // The operator card's avatar: a failed picture shows the icon until the address changes.
  void avatarFailureIsForgottenWithANewAddress() {
    DeckRig rig;
    rig.open();
    QVERIFY(!rig.deck->showAvatar());  // no address
    rig.deck->setOperator("Ada", "http://127.0.0.1:1/a.png");
    QVERIFY(rig.deck->showAvatar());
    rig.deck->markAvatarFailed();
    QVERIFY(!rig.deck->showAvatar());
    rig.deck->setOperator("Ada Q", "http://127.0.0.1:1/a.png");  // a new name, the same picture
    QVERIFY(!rig.deck->showAvatar());
    rig.deck->setOperator("Ada Q", "http://127.0.0.1:1/b.png");
    QVERIFY(rig.deck->showAvatar());
  }

  // ------------------------------------------------------------------------------ the robot's drive report

  // What the robot says of its drive and brake, read from its telemetry in any of its wrappers;
  // anything else leaves a field unknown.
  void driveReportDecoding_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("text");
    QTest::newRow("driving") << QByteArray(R"({"drive":{"forward":60,"reverse":0,"left":0,"right":0},"brake":false})")
                             << "ROBOT DRIVING";
    QTest::newRow("stopped, brake on") << QByteArray(
                                              R"({"drive":{"forward":0,"reverse":0,"left":0,"right":0},"brake":true})")
                                       << "ROBOT STOPPED · BRAKE";
    QTest::newRow("under telemetry, booleans")
        << QByteArray(R"({"telemetry":{"drive":{"left":true}}})") << "ROBOT DRIVING";
    QTest::newRow("under data, brake as 1") << QByteArray(R"({"data":{"brake":1}})") << "ROBOT STOPPED · BRAKE";
    QTest::newRow("no drive fields") << QByteArray(R"({"temperature_c":30})") << "ROBOT DRIVE --";
    QTest::newRow("numbers as text") << QByteArray(R"({"drive":{"forward":"50"},"brake":"1"})") << "ROBOT DRIVE --";
    QTest::newRow("wrong shapes") << QByteArray(R"({"drive":[50],"brake":2})") << "ROBOT DRIVE --";
    QTest::newRow("huge and negative") << QByteArray(R"({"drive":{"forward":1e308,"reverse":-5}})") << "ROBOT DRIVING";
    QTest::newRow("not an object") << QByteArray("[1,2]") << "ROBOT DRIVE --";
  }

  void driveReportDecoding() {
    QFETCH(QByteArray, json);
    QFETCH(QString, text);
    const auto report = deck::decodeRobotDriveReport(QJsonDocument::fromJson(json).toVariant());
    QCOMPARE(report.text(), text);
    for (const auto& d : report.drive)
      if (d) QVERIFY(*d >= 0 && *d <= 100);
  }

  // Reports from the link are merged field by field; they are forgotten offline and on a new link.
  void driveReportFromTheLink() {
    DeckRig rig;
    rig.online();
    QSignalSpy changes(rig.deck.get(), &deck::DeckModel::driveReportChanged);
    QCOMPARE(rig.deck->robotReport().text(), QString("ROBOT DRIVE --"));
    deck::RobotDriveReport driving;
    driving.drive = {60.0, 0.0, 0.0, 0.0};
    emit rig.link().driveReportReceived(driving);
    QCOMPARE(rig.deck->robotReport().text(), QString("ROBOT DRIVING"));
    deck::RobotDriveReport brakeOnly;
    brakeOnly.brake = true;
    emit rig.link().driveReportReceived(brakeOnly);
    QCOMPARE(rig.deck->robotReport().text(), QString("ROBOT DRIVING · BRAKE"));
    emit rig.link().driveReportReceived(brakeOnly);  // nothing new: no signal
    QCOMPARE(changes.size(), 2);
    rig.link().setOnline(false);
    QCOMPARE(rig.deck->robotReport().text(), QString("ROBOT DRIVE --"));
    rig.link().setOnline(true);
    emit rig.link().driveReportReceived(driving);
    rig.deck->relink();
    rig.clock.advance(deck::DeckModel::kRelinkDelayMs);
    QCOMPARE(rig.deck->robotReport().text(), QString("ROBOT DRIVE --"));
  }

  void uptimeOnlyWhileOnline() {
    DeckRig rig;
    rig.online();
    hub::TelemetrySnapshot s;
    s.uptimeMs = 90061000;
    emit rig.link().telemetryReceived(s);
    QCOMPARE(rig.deck->uptimeText(), QString("1D 1H 1M"));
    rig.link().setOnline(false);
    QCOMPARE(rig.deck->uptimeText(), QString("--"));
  }

  // The link-quality readout: the telemetry age, and stale when none arrived for 3 s while online.
  void linkQuality() {
    DeckRig rig;
    rig.online();
    emit rig.link().telemetryReceived(hub::TelemetrySnapshot{});
    rig.clock.advance(3000);
    QVERIFY(!rig.deck->linkStale());
    QCOMPARE(*rig.deck->telemetryAgeMs(), qint64(3000));
    rig.clock.advance(1);
    QVERIFY(rig.deck->linkStale());
    // A hub answer to a profile command completes a round trip.
    rig.press("H");
    rig.clock.advance(35);
    rig.deck->log().add("HARDWARE PROFILE // APPLIED // HEADLIGHT_1.100");
    QCOMPARE(*rig.deck->ackRoundTripMs(), qint64(35));
  }

  void shortcutHints() {
    DeckRig rig;
    profiles::DeckLayout layout;
    layout.shortcuts = {profiles::DeckShortcut{"a", "Q", "beacon", "horn", profiles::ShortcutBehavior::Toggle, ""},
                        profiles::DeckShortcut{"b", "E", "winch", {}, profiles::ShortcutBehavior::Hold, " Reel "},
                        profiles::DeckShortcut{"c", "R", "", {}, profiles::ShortcutBehavior::Trigger, "none"}};
    rig.storage.writeDeckLayout(rig.robotId, layout);
    rig.online();
    rig.press("Q");
    rig.press("E");
    const auto hints = rig.deck->shortcutHints();
    QCOMPARE(hints.size(), 2);
    QCOMPARE(hints[0].accessibleText, QString("Q: BEACON, on"));
    QVERIFY(hints[0].latched);
    QCOMPARE(hints[1].accessibleText, QString("E: Reel"));
    QVERIFY(hints[1].pressed);
  }

  // ------------------------------------------------------------------------------ media and audio

  // If media goes away (or the link with it) while the sound dialog is open, the dialog closes:
  // no state leaves every key dead.
  void soundDialogClosesWhenMediaDrops_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("speaker no longer ready") << "speaker";
    QTest::newRow("session reports media unavailable") << "unavailable";
    QTest::newRow("connection lost") << "drop";
    QTest::newRow("robot offline") << "offline";
  }
  void soundDialogClosesWhenMediaDrops() {
    QFETCH(QString, how);
    DeckRig rig;
    rig.withMedia = true;
    rig.online();
    rig.link().fakeMedia()->report(mediaReport());
    rig.deck->openSoundDialog();
    QVERIFY(rig.deck->soundDialogOpen());
    QVERIFY(!rig.deck->controls().acceptsInput());
    if (how == "speaker") rig.link().fakeMedia()->report(mediaReport(true, false));
    if (how == "unavailable") rig.link().fakeMedia()->report(deck::DeckMediaState{});
    if (how == "drop") rig.link().drop();
    if (how == "offline") rig.link().setOnline(false);
    QVERIFY(!rig.deck->soundDialogOpen());
    QVERIFY(!rig.deck->anyOverlayOpen());
  }

  void soundDialogKeysAndButtons() {
    DeckRig rig;
    rig.withMedia = true;
    rig.online();
    rig.link().fakeMedia()->report(mediaReport());
    rig.press("W");
    rig.deck->openSoundDialog();
    QVERIFY(!rig.deck->controls().anyActive());
    QVERIFY(!rig.press("S"));
    QVERIFY(!rig.deck->controls().anyActive());
    QVERIFY(rig.deck->soundButtonsEnabled());
    rig.deck->playSound(2);
    QCOMPARE(rig.link().fakeMedia()->calls.last(), QString("play :/assets/sound/phone.mp3"));
    QVERIFY(!rig.deck->soundDialogOpen());
    auto zero = mediaReport();
    zero.requestedVolume = 0;
    rig.link().fakeMedia()->report(zero);
    QVERIFY(rig.deck->zeroVolumeNote());
    QVERIFY(!rig.deck->soundButtonsEnabled());
    rig.deck->openSoundDialog();
    QVERIFY(rig.press("ESCAPE"));
    QVERIFY(!rig.deck->soundDialogOpen());
    QVERIFY(!rig.deck->isExiting());
  }

  void audioRowTexts() {
    DeckRig rig;
    rig.withMedia = true;
    rig.online();
    QCOMPARE(rig.deck->audioRowName(), QString("Audio controls unavailable on this board"));
    QCOMPARE(rig.deck->audioStatus(), QString("AUDIO UNAVAILABLE // DETECTING BOARD"));
    QCOMPARE(rig.deck->micName(), QString("Robot microphone unavailable on this board"));
    rig.link().fakeMedia()->report(mediaReport());
    QCOMPARE(rig.deck->audioRowName(), QString("P4 audio controls"));
    QCOMPARE(rig.deck->audioStatus(), QString("Media connected"));
    QCOMPARE(rig.deck->micName(), QString("Enable robot microphone"));
    QCOMPARE(rig.deck->volume(), 40);
    const auto keys = rig.deck->resolutionKeys();
    QCOMPARE(keys[0].label, QString("540"));
    QVERIFY(keys[1].enabled);
    QVERIFY(!keys[2].enabled);  // 1080p30 is not offered
    rig.deck->toggleMicrophone();
    QCOMPARE(rig.link().fakeMedia()->calls.last(), QString("enableRobotAudio"));
  }

  // The JPEG path's frame size: the camera command, the log line, the stored code.
  void frameSizeOnTheJpegPath() {
    DeckRig rig;
    hub::writeMediaBoard(rig.store, rig.robotId, false);
    rig.online();
    const auto mark = rig.journal.mark();
    rig.deck->chooseResolution(8);
    QCOMPARE(rig.journal.texts(mark), (QStringList{"quellor_command camera:framesize=8", "save"}));
    QVERIFY(rig.deck->log().newest().endsWith("OPTICS // FRAME SIZE 640"));
    QCOMPARE(rig.storedSettings().resolution, 8);
  }
};

QTEST_GUILESS_MAIN(TestDeckModel)
#include "test_deckmodel.moc"
