// The hub link against the fleet simulator (one simulator for the whole class, reset before each
// test): identification and stops on every connect, the robot-online rules, telemetry, camera
// commands, teardown on every path, recovery from a stopped, silent or unanswering hub, profile
// intake from the hub and the asset record, and the media and comms events.
//
// Time of the link (connection timeout, back-off, heartbeat, live-telemetry window) is a
// ManualClock: tests move it while the real simulator does its part. Waiting for the simulator is
// bounded by generous limits only.

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include "core/clock.h"
#include "deck/decklog.h"
#include "deck/mediaboard.h"
#include "fleetsim.h"
#include "hub/hubaddress.h"
#include "hub/hublink.h"
#include "hub/profileintake.h"
#include "hub/socketio/linger.h"
#include "profiles/profilenotifications.h"
#include "profiles/profilestorage.h"
#include "store/sessionstore.h"

using namespace pelorin;
using namespace pelorin::hub;
using sio::TransportKind;

Q_DECLARE_METATYPE(QList<pelorin::sio::TransportKind>)

namespace {

constexpr int kPeerMs = 20000;  // how long a real peer may take on a loaded machine

const QString kS3 = QStringLiteral("BR-0002");  // "esp32_s3_cam", nested telemetry as "telemetry"
const QString kP4 = QStringLiteral("BR-0001");  // "brontal_v05_p4", flat telemetry

profiles::ControlProfileBindings motionBindings() {
  profiles::ControlProfileBindings b;
  for (const char* id : {"motion.forward", "motion.reverse", "motion.left", "motion.right", "motion.brake"})
    b.set(QString::fromLatin1(id), QString::fromLatin1(id));
  return b;
}

// One console event or connection record from the simulator's log of a robot.
struct Entry {
  QString sid;
  QString kind;  // "event" or "conn"
  QString event;
  QJsonValue data;

  // "profile_command motion.forward off", "quellor_command camera:stream=0", "auth_quellor", ...
  QString text() const {
    const QJsonObject o = data.toObject();
    if (event == QLatin1String("profile_command")) {
      QString t = event + ' ' + o.value("profile_id").toString();
      if (o.contains("enabled")) t += o.value("enabled").toBool() ? " on" : " off";
      if (o.contains("value")) t += ' ' + QString::number(o.value("value").toDouble());
      return t;
    }
    if (event == QLatin1String("quellor_command"))
      return event + ' ' + o.value("event").toString() + '=' + o.value("payload").toString();
    return event;
  }
};

QStringList texts(const QList<Entry>& entries) {
  QStringList out;
  for (const Entry& e : entries) out << e.text();
  return out;
}

// Everything a test needs around one link: virtual time, the deck's log and stores, the intake.
struct Rig {
  FleetSim& sim;
  core::ManualClock clock;
  deck::DeckLog log{clock};
  QNetworkAccessManager network;
  store::SessionStore store;
  profiles::ProfileNotifications notifications;
  profiles::ProfileStorage storage{store, notifications};
  std::unique_ptr<ProfileIntake> intake;
  std::unique_ptr<HubLink> link;

  explicit Rig(FleetSim& s) : sim(s) {}
  ~Rig() {
    link.reset();
    sio::Linger::drain();
  }

  HubLinkSetup setup(const QString& robot, QList<TransportKind> transports = {TransportKind::WebSocket}) {
    HubLinkSetup s;
    s.robotId = robot;
    s.hubUrl = sim.hub().toString();
    s.accessToken = sim.token({{"sub", "op-mara-0001"}});
    s.transports = transports;
    s.bindings = motionBindings();
    return s;
  }
  ProfileIntake& makeIntake(const QString& robot) {
    intake = std::make_unique<ProfileIntake>(robot, store, storage, log, network,
                                             ProfileIntake::Endpoints{sim.accountApi(), sim.city()});
    return *intake;
  }
  HubLink& open(HubLinkSetup s) {
    link = std::make_unique<HubLink>(std::move(s), clock, log, network, intake.get());
    link->open();
    return *link;
  }
  // Opens a link and waits until the robot is online.
  HubLink& online(HubLinkSetup s) {
    HubLink& l = open(std::move(s));
    if (!QTest::qWaitFor([&] { return l.isRobotOnline(); }, kPeerMs)) qWarning() << "robot not online" << log.lines();
    return l;
  }

  QList<Entry> events(const QString& robot, const QString& filter = QStringLiteral("kind=event")) {
    QList<Entry> out;
    for (const QJsonValue& v : sim.call("GET", QStringLiteral("/robots/%1/events?%2").arg(robot, filter)).toArray()) {
      const QJsonObject o = v.toObject();
      out.append({o["sid"].toString(), o["kind"].toString(), o["event"].toString(), o["data"]});
    }
    return out;
  }
  // The robot's log for one connection (every kind), in order.
  QList<Entry> connection(const QString& robot, const QString& sid) {
    QList<Entry> out;
    for (const Entry& e : events(robot, QStringLiteral("since=0")))
      if (e.sid == sid) out.append(e);
    return out;
  }
  // The connections that identified for `robot`, in order.
  QStringList sids(const QString& robot) {
    QStringList out;
    for (const Entry& e : events(robot, QStringLiteral("event=auth_quellor")))
      if (!out.contains(e.sid)) out.append(e.sid);
    return out;
  }
  bool disconnected(const QString& robot, const QString& sid) {
    for (const Entry& e : events(robot, QStringLiteral("kind=conn")))
      if (e.sid == sid && e.event == QLatin1String("disconnect")) return true;
    return false;
  }
  QJsonObject robotState(const QString& robot) {
    return sim.call("GET", QStringLiteral("/robots/") + robot).toObject().value("state").toObject();
  }
  QJsonObject violations() { return sim.call("GET", QStringLiteral("/violations")).toObject(); }
  bool noViolations() {
    const QJsonObject all = violations();
    for (auto it = all.begin(); it != all.end(); ++it) {
      if (!it.value().toArray().isEmpty()) {
        qWarning().noquote() << "violations:" << it.key() << QJsonDocument(it.value().toArray()).toJson();
        return false;
      }
    }
    return true;
  }
  QString hubState() { return sim.call("GET", QStringLiteral("/faults")).toObject().value("hub").toString(); }
};

const QStringList kFourStops{"profile_command motion.forward off", "profile_command motion.reverse off",
                             "profile_command motion.left off", "profile_command motion.right off"};

}  // namespace

class TestHubLink : public QObject {
  Q_OBJECT
  FleetSim sim_;

 private slots:
  void initTestCase() {
    qRegisterMetaType<core::Error>();
    QVERIFY2(sim_.start(), qPrintable(sim_.error()));
  }
  void init() { QVERIFY(!sim_.call("POST", "/reset").toObject().isEmpty()); }

  // ----------------------------------------------------------------------- without a hub

  void hubAddresses_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https") << "https://hub.ostelmar.example" << true;
    QTest::newRow("wss") << "wss://hub.ostelmar.example:8443" << true;
    QTest::newRow("http loopback") << "http://127.0.0.1:47804" << true;
    QTest::newRow("ws localhost") << "ws://localhost:47804" << true;
    QTest::newRow("http ::1") << "http://[::1]:47804" << true;
    QTest::newRow("http remote") << "http://hub.ostelmar.example" << false;
    QTest::newRow("ws remote") << "ws://10.0.0.5:47804" << false;
    QTest::newRow("http loopback look-alike") << "http://127.0.0.1.example.com" << false;
    QTest::newRow("other scheme") << "ftp://127.0.0.1" << false;
    QTest::newRow("no host") << "https://" << false;
    QTest::newRow("empty") << "" << false;
  }
  void hubAddresses() {
    QFETCH(QString, address);
    QFETCH(bool, allowed);
    QCOMPARE(!checkHubAddress(QUrl(address)).has_value(), allowed);
    if (allowed) return;
    Rig rig(sim_);
    HubLinkSetup s = rig.setup(kS3);
    s.hubUrl = address;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("hub address refused"));
    rig.link = std::make_unique<HubLink>(s, rig.clock, rig.log, rig.network);
    QSignalSpy failed(rig.link.get(), &HubLink::failed);
    rig.link->open();
    QCOMPARE(rig.link->phase(), HubLink::Phase::Refused);
    QCOMPARE(failed.size(), 1);
    QVERIFY(rig.log.newest().contains("CONTROL LINK // HUB ADDRESS REFUSED"));
    QVERIFY(!rig.log.newest().contains(s.accessToken.toUpper()));
  }

  void nothingGoesOutBeforeTheLinkIsUp() {
    Rig rig(sim_);
    HubLink& link = rig.open(rig.setup(kS3));
    QVERIFY(link.isLinking());
    QVERIFY(!link.startDirection(Direction::Up, 60));
    QVERIFY(!link.sendProfileCommand("auxlight_1", false));  // the K key too
    QVERIFY(!link.sendCameraCommand("camera:stream", "1"));
    QVERIFY(!link.sendBleScan());
    QVERIFY(link.startedProfiles().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(link.isRobotOnline(), kPeerMs);
    for (const Entry& e : rig.events(kS3)) QVERIFY2(!e.text().contains(" on"), qPrintable(e.text()));
  }

  // ----------------------------------------------------------------------- connection

  void connectIdentifiesStopsAndStartsTheCamera_data() {
    QTest::addColumn<QList<TransportKind>>("transports");
    QTest::newRow("websocket") << QList<TransportKind>{TransportKind::WebSocket};
    QTest::newRow("polling") << QList<TransportKind>{TransportKind::Polling};
  }
  void connectIdentifiesStopsAndStartsTheCamera() {
    QFETCH(QList<TransportKind>, transports);
    Rig rig(sim_);
    rig.makeIntake(kS3);
    HubLinkSetup s = rig.setup(kS3, transports);
    s.resolution = 7;
    HubLink& link = rig.open(s);
    QSignalSpy telemetry(&link, &HubLink::telemetryReceived);
    QTRY_VERIFY_WITH_TIMEOUT(link.isRobotOnline() && telemetry.size() >= 2, kPeerMs);  // the status, then a sample
    QCOMPARE(link.transportName(), transports.first() == TransportKind::WebSocket ? "websocket" : "polling");

    // Identification, the stops, discovery; at the status: stops again, then the camera.
    const QStringList expected =
        QStringList{"auth_quellor"} + kFourStops + QStringList{"video:discover"} + kFourStops +
        QStringList{"quellor_command camera:stream=1", "quellor_command camera:fps=30",
                    "quellor_command camera:framesize=7", "quellor_command camera:quality=18", "video:discover"};
    QCOMPARE(texts(rig.events(kS3)), expected);
    QVERIFY(rig.noViolations());

    const QStringList lines = rig.log.lines();
    QVERIFY(lines.value(0).endsWith("CONTROL LINK // CONNECTING TO " + s.hubUrl.toUpper()));
    QVERIFY(lines.value(1).endsWith("CONTROL LINK // HUB CHANNEL ESTABLISHED"));
    QVERIFY(lines.value(2).endsWith("TARGET BR-0002 // ONLINE"));
    QVERIFY(lines.value(3).endsWith("HARDWARE PROFILES // 20 ACTIVE PROFILES LOADED"));
    QCOMPARE(rig.storage.readActiveProfiles(kS3).value.size(), 20);
    QCOMPARE(deck::readMediaBoard(rig.store, kS3), deck::MediaBoard::S3);
    QVERIFY(!link.isMediaPath());

    // The nested spelling, decoded.
    const auto snapshot = telemetry.last().at(0).value<TelemetrySnapshot>();
    QVERIFY(snapshot.temperature && snapshot.currentA && snapshot.voltageV && snapshot.uptimeMs);
    QCOMPARE(snapshot.networkConnected, std::optional<bool>(true));
    QVERIFY(snapshot.batterySegments && snapshot.networkRssiDbm && *snapshot.networkRssiDbm);
  }

  void mediaPathSendsNoCameraCommands() {
    Rig rig(sim_);
    HubLinkSetup s = rig.setup(kP4);
    s.mediaPath = true;
    HubLink& link = rig.online(s);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.events(kP4, "event=video:discover").isEmpty(), kPeerMs);
    QVERIFY(link.isMediaPath() && link.isP4Confirmed());
    QVERIFY(!link.sendCameraCommand("camera:stream", "1"));
    QVERIFY(rig.events(kP4, "event=quellor_command").isEmpty());
  }

  // Every spelling the simulator's robots use reaches the display.
  void telemetrySpellings_data() {
    QTest::addColumn<QString>("style");
    for (const char* style : {"flat", "nested", "camel", "segments"}) QTest::newRow(style) << style;
  }
  void telemetrySpellings() {
    QFETCH(QString, style);
    sim_.call("POST", "/robots/BR-0001/state", {{"telemetry_style", style}, {"telemetry_rate_hz", 10}});
    Rig rig(sim_);
    HubLink& link = rig.open(rig.setup(kP4));
    QSignalSpy telemetry(&link, &HubLink::telemetryReceived);
    QSignalSpy volume(&link, &HubLink::speakerVolumeReported);
    QTRY_VERIFY_WITH_TIMEOUT(telemetry.size() >= 2, kPeerMs);
    const auto s = telemetry.last().at(0).value<TelemetrySnapshot>();
    QVERIFY(s.temperature && *s.temperature > 20 && *s.temperature < 60);
    QVERIFY(s.currentA && *s.currentA > 0);
    QVERIFY(s.voltageV && *s.voltageV > 10 && *s.voltageV < 13);
    QVERIFY(s.uptimeMs && *s.uptimeMs > 0);
    QCOMPARE(s.networkConnected, std::optional<bool>(true));
    QVERIFY(s.batterySegments && *s.batterySegments >= 8);
    QVERIFY(s.networkRssiDbm && *s.networkRssiDbm && **s.networkRssiDbm < 0);
    QVERIFY(!volume.isEmpty());
    QCOMPARE(volume.last().at(0).toDouble(), 20.0);
  }

  // A robot whose hub says nothing of its status comes online by live telemetry: two different
  // integer `seq` at most 5000 ms apart (on the link's clock).
  void liveTelemetryWindow_data() {
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<bool>("online");
    QTest::newRow("5000 ms") << 5000 << true;
    QTest::newRow("5001 ms") << 5001 << false;
  }
  void liveTelemetryWindow() {
    QFETCH(int, gapMs);
    QFETCH(bool, online);
    sim_.call("POST", "/robots/BR-0001/state", {{"online", false}});
    Rig rig(sim_);
    rig.makeIntake(kP4);
    HubLink& link = rig.open(rig.setup(kP4));
    // The stops sent on connecting are denied by the hub: the robot is offline.
    QTRY_VERIFY2_WITH_TIMEOUT(rig.log.lines().join('\n').contains("HARDWARE PROFILE // DENIED // ROBOT OFFLINE"),
                              qPrintable(rig.log.lines().join('\n')), kPeerMs);
    QVERIFY(!link.isRobotOnline());
    QSignalSpy telemetry(&link, &HubLink::telemetryReceived);
    // A remembered sample changes nothing visible; the profile announcement pushed right after it
    // on the same connection (a log line) tells that the sample has been handled.
    auto push = [&](int seq) {
      QSignalSpy lines(&rig.log, &deck::DeckLog::lineAdded);
      const QJsonObject sample{{"brontal_id", kP4}, {"seq", seq}, {"temperature_c", 30 + seq}};
      QCOMPARE(sim_.call("POST", "/robots/BR-0001/telemetry", {{"sample", sample}}).toObject()["receivers"].toInt(), 1);
      sim_.call("POST", "/robots/BR-0001/hardware-profiles");
      QTRY_VERIFY_WITH_TIMEOUT(
          std::any_of(lines.begin(), lines.end(),
                      [](const QList<QVariant>& l) { return l.at(0).toString().contains("HARDWARE PROFILES"); }),
          kPeerMs);
    };
    push(1);
    rig.clock.advance(gapMs);
    push(2);
    QCOMPARE(link.isRobotOnline(), online);
    if (!online) push(3);  // right after the second: that one was remembered
    QVERIFY(link.isRobotOnline());
    QVERIFY(std::any_of(rig.log.lines().begin(), rig.log.lines().end(),
                        [](const QString& l) { return l.endsWith("TARGET BR-0001 // ONLINE (LIVE TELEMETRY)"); }));
    // Only the message that made the robot live is shown, none before it.
    QCOMPARE(telemetry.size(), 1);
    QCOMPARE(telemetry[0][0].value<TelemetrySnapshot>().temperature, std::optional<double>(online ? 32 : 33));
    // Going online stopped the robot first, then asked for media (a p4 board: no camera commands).
    QTRY_COMPARE_WITH_TIMEOUT(rig.events(kP4, "event=video:discover").size(), 2, kPeerMs);
    const QStringList sent = texts(rig.events(kP4));
    QCOMPARE(sent.mid(sent.size() - 5), kFourStops + QStringList{"video:discover"});
  }
};

QTEST_GUILESS_MAIN(TestHubLink)
#include "test_hublink.moc"
