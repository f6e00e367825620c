// The hub link against the fleet simulator (one simulator for the whole class, reset before each
// test): identification and stops on every connect, the robot-online rules, telemetry, camera
// commands, teardown on every path, recovery from a stopped, silent or unanswering hub, profile
// intake from the hub and the asset record, and the media and comms events.
//
// Time of the link (connection timeout, back-off, heartbeat, live-telemetry window) is a
// ManualClock: tests move it while the real simulator does its part. Waiting for the simulator is
// bounded by generous limits only.

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

#include <memory>

#include "core/clock.h"
#include "core/decklog.h"
#include "fleetsim.h"
#include "hub/hubaddress.h"
#include "hub/hublink.h"
#include "hub/mediaboard.h"
#include "hub/profileintake.h"
#include "hub/socketio/linger.h"
#include "hub/stopcourier.h"
#include "profiles/profilenotifications.h"
#include "profiles/profilestorage.h"
#include "store/sessionstore.h"

using namespace pelorin;
using namespace pelorin::hub;
using sio::TransportKind;

Q_DECLARE_METATYPE(QList<pelorin::sio::TransportKind>)
Q_DECLARE_METATYPE(pelorin::hub::MediaBoard)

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
  core::DeckLog log{clock};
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

// One GET of the simulator's control API without the event loop (blocking socket calls): the
// body, or nothing.
QByteArray blockingGet(const QUrl& origin, const QString& path) {
  QTcpSocket socket;
  socket.connectToHost(origin.host(), quint16(origin.port()));
  if (!socket.waitForConnected(5000)) return {};
  socket.write("GET " + path.toUtf8() + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
  socket.waitForBytesWritten(5000);
  QByteArray reply;
  while (socket.waitForReadyRead(5000)) reply += socket.readAll();
  reply += socket.readAll();
  const qsizetype body = reply.indexOf("\r\n\r\n");
  return body < 0 ? QByteArray() : reply.mid(body + 4);
}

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
    QCOMPARE(hub::readMediaBoard(rig.store, kS3), hub::MediaBoard::S3);
    QVERIFY(!link.isMediaPath());

    // The nested spelling, decoded.
    const auto snapshot = telemetry.last().at(0).value<TelemetrySnapshot>();
    QVERIFY(snapshot.temperature && snapshot.currentA && snapshot.voltageV && snapshot.uptimeMs);
    QCOMPARE(snapshot.networkConnected, std::optional<bool>(true));
    QVERIFY(snapshot.batterySegments && snapshot.networkRssiDbm && *snapshot.networkRssiDbm);
  }

  // A command is in the kernel when the send returns: it reaches the hub while the caller keeps
  // the thread busy (as a settings save that syncs to disk does), without another event loop pass.
  void commandLeavesBeforeTheCallerGoesOn() {
    Rig rig(sim_);
    HubLink& link = rig.online(rig.setup(kS3));
    QVERIFY(link.sendProfileCommand("beacon", true));
    QElapsedTimer waited;
    waited.start();
    bool arrived = false;
    while (!arrived && waited.elapsed() < kPeerMs) {
      arrived = blockingGet(sim_.control(), "/robots/BR-0002/events?event=profile_command").contains("beacon");
      if (!arrived) QThread::msleep(20);
    }
    QVERIFY(arrived);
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
      QSignalSpy lines(&rig.log, &core::DeckLog::lineAdded);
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

  // The hub announcing "online" again changes nothing: no second stop or camera start sequence.
  void repeatedOnlineRunsTheOnlineActionsOnce() {
    Rig rig(sim_);
    HubLink& link = rig.online(rig.setup(kS3));
    QSignalSpy changes(&link, &HubLink::robotOnlineChanged);
    for (int i = 0; i < 2; ++i) sim_.call("POST", "/robots/BR-0002/state", {{"announce", true}});
    QTRY_COMPARE_WITH_TIMEOUT(rig.log.lines().filter("TARGET BR-0002 // ONLINE").size(), 3, kPeerMs);
    QCOMPARE(changes.size(), 0);
    QCOMPARE(rig.events(kS3, "event=quellor_command").size(), 4);
    QCOMPARE(rig.events(kS3, "event=profile_command").size(), 8);  // at the connect and at going online
  }

  void goingOfflineStopsWithTheBrakeReleasedLast() {
    Rig rig(sim_);
    HubLink& link = rig.online(rig.setup(kS3));
    QVERIFY(link.startDirection(Direction::Left, 50));
    QVERIFY(link.startProfile("key:Q", "beacon"));
    QSignalSpy changes(&link, &HubLink::robotOnlineChanged);
    QTRY_VERIFY_WITH_TIMEOUT(texts(rig.events(kS3)).endsWith("profile_command beacon on"), kPeerMs);
    const int before = rig.events(kS3).size();
    sim_.call("POST", "/robots/BR-0002/state", {{"online", false}});
    QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 1, kPeerMs);
    QCOMPARE(changes[0][0].toBool(), false);
    QCOMPARE(rig.log.lines().filter("TARGET BR-0002 // OFFLINE").size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(rig.events(kS3).size(), before + 6, kPeerMs);
    const QStringList stops =
        kFourStops + QStringList{"profile_command beacon off", "profile_command motion.brake off"};
    QCOMPARE(texts(rig.events(kS3)).mid(before), stops);
    QVERIFY(link.startedProfiles().isEmpty());
  }

  // A release switches off the profile that was started, even after its binding changed.
  void releaseSwitchesOffWhatWasStarted() {
    Rig rig(sim_);
    HubLink& link = rig.online(rig.setup(kS3));
    QVERIFY(link.startDirection(Direction::Up, 64));
    QVERIFY(link.startProfile("key:Q", "beacon"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.robotState(kS3)["drive"].toObject()["forward"].toInt(), 64, kPeerMs);
    profiles::ControlProfileBindings changed = motionBindings();
    changed.set("motion.forward", "horn");  // rebound while the key is held
    link.setBindings(changed);
    link.stopDirection(Direction::Up);
    link.releaseProfile("key:Q");
    QTRY_VERIFY_WITH_TIMEOUT(rig.events(kS3).size() >= 17 + 3, kPeerMs);
    const QStringList sent = texts(rig.events(kS3));
    QCOMPARE(sent.mid(sent.size() - 3), (QStringList{"profile_command horn off", "profile_command motion.forward off",
                                                     "profile_command beacon off"}));
    const QJsonObject state = rig.robotState(kS3);
    QCOMPARE(state["moving"].toBool(), false);
    QVERIFY(!state["held_profiles"].toArray().contains("beacon"));
    QVERIFY(link.startedProfiles().isEmpty());
    // A drive power is always 20..100 on the wire; an unbound direction sends nothing.
    QVERIFY(link.startDirection(Direction::Down, 5));
    link.setBindings({});
    QVERIFY(!link.startDirection(Direction::Left, 50));
    QTRY_VERIFY_WITH_TIMEOUT(texts(rig.events(kS3)).last() == "profile_command motion.reverse on 20", kPeerMs);
    QVERIFY(rig.noViolations());
  }

  // ----------------------------------------------------------------------- outages

  void hubStoppedWhileDriving_data() {
    QTest::addColumn<QList<TransportKind>>("transports");
    QTest::newRow("websocket") << QList<TransportKind>{TransportKind::WebSocket};
    QTest::newRow("polling") << QList<TransportKind>{TransportKind::Polling};
  }
  void hubStoppedWhileDriving() {
    QFETCH(QList<TransportKind>, transports);
    Rig rig(sim_);
    HubLinkSetup s = rig.setup(kP4, transports);
    s.mediaPath = true;
    HubLink& link = rig.online(s);
    QVERIFY(link.startDirection(Direction::Up, 80));
    QTRY_COMPARE_WITH_TIMEOUT(rig.robotState(kP4)["drive"].toObject()["forward"].toInt(), 80, kPeerMs);
    const QString first = rig.sids(kP4).value(0);

    QSignalSpy failures(&link, &HubLink::connectFailed);
    QSignalSpy gaveUp(&link, &HubLink::reconnectGaveUp);
    sim_.call("POST", "/faults/hub-stop", {{"seconds", 3}});
    QTRY_COMPARE_WITH_TIMEOUT(link.phase(), HubLink::Phase::Lost, kPeerMs);
    QVERIFY(rig.log.newest().endsWith("CONTROL LINK // CONNECTION LOST"));
    QVERIFY(!link.isRobotOnline());

    // What the operator does during the outage is dropped, not kept for later.
    QVERIFY(!link.startDirection(Direction::Up, 90));
    QVERIFY(!link.sendProfileCommand("beacon", true));
    QVERIFY(!link.sendProfileCommand("auxlight_2", false));
    link.stopDirection(Direction::Up);  // cannot go out: the robot is still driving

    // The back-off runs on the link's clock; each attempt meets the real simulator.
    int attempts = 0;
    while (!link.isConnected() && attempts < 5) {
      if (attempts > 0) QTRY_COMPARE_WITH_TIMEOUT(rig.hubState(), QString("serving"), kPeerMs);
      rig.clock.advance(5000);  // the longest back-off delay
      ++attempts;
      QTRY_VERIFY_WITH_TIMEOUT(link.isConnected() || link.phase() == HubLink::Phase::Unreachable, kPeerMs);
    }
    QVERIFY(link.isConnected());
    QCOMPARE(failures.size(), attempts - 1);
    QCOMPARE(gaveUp.size(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(link.isRobotOnline(), kPeerMs);
    QTRY_COMPARE_WITH_TIMEOUT(rig.sids(kP4).size(), 2, kPeerMs);

    // The new connection identifies, stops, and replays nothing.
    const QString second = rig.sids(kP4).value(1);
    // auth_quellor, four stops, video:discover; at going online four stops and video:discover
    QTRY_VERIFY_WITH_TIMEOUT(rig.connection(kP4, second).size() >= 11, kPeerMs);
    const QList<Entry> sent = rig.connection(kP4, second);
    QCOMPARE(texts(sent.mid(0, 5)), QStringList{"auth_quellor"} + kFourStops);
    for (const Entry& e : sent) QVERIFY2(!e.text().endsWith(" on") && !e.text().contains(" on "), qPrintable(e.text()));
    QVERIFY(rig.noViolations());
    const QJsonObject state = rig.robotState(kP4);
    QCOMPARE(state["moving"].toBool(), false);
    QVERIFY(link.startedProfiles().isEmpty());
    // The hub, not the console, ended the first connection while the robot drove.
    QStringList endedBy;
    for (const QJsonValue& v : sim_.call("GET", "/robots/BR-0001/verdicts").toArray())
      if (v.toObject()["sid"].toString() == first) endedBy << v.toObject()["by"].toString();
    QCOMPARE(endedBy, QStringList{"hub"});
  }

  // While driving, a connection that stays open but carries nothing (not even the hub's pings) is
  // left after the live-telemetry window, on the link's clock, and a fresh connection delivers the
  // stops.
  void silentHubIsNoticedAndLeft() {
    Rig rig(sim_);
    HubLink& link = rig.online(rig.setup(kS3));
    // The robot's telemetry has been arriving on this connection.
    QSignalSpy telemetry(&link, &HubLink::telemetryReceived);
    QTRY_VERIFY_WITH_TIMEOUT(!telemetry.isEmpty(), kPeerMs);
    QVERIFY(link.startDirection(Direction::Right, 40));
    QVERIFY(sim_.call("POST", "/faults/silent").toObject()["silenced"].toInt() >= 1);
    const int before = rig.events(kS3).size();
    QVERIFY(link.robotMayBeMoving());  // the operator still holds the key
    rig.clock.advance(HubLink::kSilenceMs);
    QCOMPARE(link.phase(), HubLink::Phase::Connected);
    rig.clock.advance(1);
    QCOMPARE(link.phase(), HubLink::Phase::Lost);
    QVERIFY(rig.log.lines().join('|').contains("CONTROL LINK // HUB SILENT // RECONNECTING"));
    rig.clock.advance(1500);  // the first back-off delay is at most 1500 ms
    QTRY_VERIFY_WITH_TIMEOUT(link.isRobotOnline(), kPeerMs);
    QCOMPARE(rig.events(kS3).size() > before, true);
    const QString second = rig.sids(kS3).value(1);
    QVERIFY(!second.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(rig.connection(kS3, second).size() >= 6, kPeerMs);
    QCOMPARE(texts(rig.connection(kS3, second).mid(0, 5)), QStringList{"auth_quellor"} + kFourStops);
    QCOMPARE(rig.robotState(kS3)["moving"].toBool(), false);
    QVERIFY(link.startedProfiles().isEmpty());
  }

  // A healthy hub whose robot sends no telemetry is quiet between its pings: driving there is
  // never cut for silence (Engine.IO's own ping timeout still watches the connection).
  void quietHubIsNotCut() {
    Rig rig(sim_);
    sim_.call("POST", "/robots/" + kS3 + "/state", {{"telemetry_rate_hz", 0}});
    HubLink& link = rig.online(rig.setup(kS3));
    QVERIFY(link.startDirection(Direction::Up, 60));
    rig.clock.advance(30000);
    QCOMPARE(link.phase(), HubLink::Phase::Connected);
    QCOMPARE(rig.sids(kS3).size(), 1);
    link.stopDirection(Direction::Up);
    QTRY_COMPARE_WITH_TIMEOUT(rig.robotState(kS3)["moving"].toBool(), false, kPeerMs);
  }

  // The hub is there, but its pings or its telemetry stop reaching the link's clock in time (here
  // the clock jumps, as after a stalled process) while the connection still takes writes: the
  // link ends the connection (Engine.IO's ping timeout, the live-telemetry window), and the stop
  // sequence with the brake released goes out on it first. Not known to be delivered, the stops
  // stay owed: the next connection stops again.
  void endingByThisSideWritesTheStopsFirst_data() {
    QTest::addColumn<QList<TransportKind>>("transports");
    QTest::addColumn<bool>("telemetry");
    for (const auto& [name, kind] :
         {std::pair{"websocket", TransportKind::WebSocket}, std::pair{"polling", TransportKind::Polling}}) {
      QTest::addRow("ping timeout, %s", name) << QList<TransportKind>{kind} << false;
      QTest::addRow("silent hub, %s", name) << QList<TransportKind>{kind} << true;
    }
  }
  void endingByThisSideWritesTheStopsFirst() {
    QFETCH(QList<TransportKind>, transports);
    QFETCH(bool, telemetry);
    Rig rig(sim_);
    // Without telemetry only the heartbeat watches the connection.
    if (!telemetry) sim_.call("POST", "/robots/" + kS3 + "/state", {{"telemetry_rate_hz", 0}});
    HubLink& link = rig.online(rig.setup(kS3, transports));
    QSignalSpy telemetryMessages(&link, &HubLink::telemetryReceived);
    if (telemetry) QTRY_VERIFY_WITH_TIMEOUT(!telemetryMessages.isEmpty(), kPeerMs);
    QVERIFY(link.startDirection(Direction::Up, 60));
    QTRY_COMPARE_WITH_TIMEOUT(rig.robotState(kS3)["drive"].toObject()["forward"].toInt(), 60, kPeerMs);
    const QString first = rig.sids(kS3).value(0);
    // The simulator allows pingInterval + pingTimeout = 45 s; the window is kSilenceMs.
    for (int t = 0; t < 600 && link.phase() == HubLink::Phase::Connected; ++t) rig.clock.advance(100);
    QCOMPARE(link.phase(), HubLink::Phase::Lost);
    QCOMPARE(rig.log.lines().join('|').contains("CONTROL LINK // HUB SILENT // RECONNECTING"), telemetry);
    QVERIFY(link.robotMayBeMoving());
    QTRY_VERIFY_WITH_TIMEOUT(rig.disconnected(kS3, first), kPeerMs);
    QStringList ending;
    for (const Entry& e : rig.connection(kS3, first))
      if (e.event == QLatin1String("profile_command")) ending << e.text();
    // After the start (the connect's and the online's stops before it): the stops, the brake.
    const qsizetype start = ending.indexOf("profile_command motion.forward on 60");
    QVERIFY(start >= 0);
    QCOMPARE(ending.mid(start + 1), kFourStops + QStringList{"profile_command motion.brake off"});
    QJsonObject verdict;
    for (const QJsonValue& v : sim_.call("GET", "/robots/" + kS3 + "/verdicts").toArray())
      if (v["sid"].toString() == first) verdict = v.toObject();
    QCOMPARE(verdict["by"].toString(), QString("console"));
    QCOMPARE(verdict["moving"].toBool(), false);
    QCOMPARE(verdict["brake"].toBool(), false);

    rig.clock.advance(1500);  // the first back-off delay is at most 1500 ms
    QTRY_VERIFY_WITH_TIMEOUT(link.isConnected(), kPeerMs);
    const QString second = rig.sids(kS3).value(1);
    QTRY_VERIFY_WITH_TIMEOUT(rig.connection(kS3, second).size() >= 5, kPeerMs);
    QCOMPARE(texts(rig.connection(kS3, second).mid(0, 5)), QStringList{"auth_quellor"} + kFourStops);
    QVERIFY(!link.robotMayBeMoving());
    QVERIFY(rig.noViolations());
  }

  // A connection lost while the robot may be moving keeps being retried past the attempt limit,
  // until one delivers the stops; then the limit holds again.
  void lostWhileDrivingKeepsTrying() {
    Rig rig(sim_);
    HubLink& link = rig.online(rig.setup(kP4));
    QVERIFY(link.startDirection(Direction::Up, 70));
    QTRY_VERIFY_WITH_TIMEOUT(rig.robotState(kP4)["moving"].toBool(), kPeerMs);
    QSignalSpy gaveUp(&link, &HubLink::reconnectGaveUp);
    sim_.call("POST", "/faults/hub-stop", {{"seconds", 4}});
    QTRY_COMPARE_WITH_TIMEOUT(link.phase(), HubLink::Phase::Lost, kPeerMs);
    QVERIFY(link.robotMayBeMoving());
    // The hub refuses at once while it is down: many attempts fail before it is back.
    int attempts = 0;
    while (!link.isConnected() && attempts < 400) {
      rig.clock.advance(5000);  // the back-off's longest delay
      ++attempts;
      QTRY_VERIFY_WITH_TIMEOUT(link.isConnected() || link.phase() == HubLink::Phase::Unreachable, kPeerMs);
      if (!link.isConnected() && attempts > 6) QThread::msleep(20);
    }
    QVERIFY2(attempts > 6, qPrintable(QString::number(attempts)));
    QVERIFY(link.isConnected());
    QCOMPARE(gaveUp.size(), 0);
    QVERIFY(!link.robotMayBeMoving());
    const QString second = rig.sids(kP4).value(1);
    QTRY_VERIFY_WITH_TIMEOUT(rig.connection(kP4, second).size() >= 5, kPeerMs);
    QCOMPARE(texts(rig.connection(kP4, second).mid(0, 5)), QStringList{"auth_quellor"} + kFourStops);
    QTRY_COMPARE_WITH_TIMEOUT(rig.robotState(kP4)["moving"].toBool(), false, kPeerMs);

    // Nothing owed now: the next outage ends after the usual five attempts.
    QTRY_VERIFY_WITH_TIMEOUT(link.isRobotOnline(), kPeerMs);
    sim_.call("POST", "/faults/hub-stop", {{"seconds", 3}});
    QTRY_COMPARE_WITH_TIMEOUT(link.phase(), HubLink::Phase::Lost, kPeerMs);
    for (int i = 0; i < 8 && gaveUp.isEmpty(); ++i) {
      rig.clock.advance(5000);
      QTRY_VERIFY_WITH_TIMEOUT(link.phase() != HubLink::Phase::Linking, kPeerMs);
    }
    QCOMPARE(gaveUp.size(), 1);
    QVERIFY(!link.isConnected());
    QTRY_COMPARE_WITH_TIMEOUT(rig.hubState(), QString("serving"), kPeerMs);
  }

  // A link closed while its robot may still be moving hands the stops to a courier, which keeps
  // trying on its own until the hub takes them, and is gone.
  void courierDeliversTheStopsOfAClosedLink() {
    Rig rig(sim_);
    HubLinkSetup setup = rig.setup(kP4);
    HubLink& link = rig.online(setup);
    QVERIFY(link.startDirection(Direction::Left, 50));
    QTRY_VERIFY_WITH_TIMEOUT(rig.robotState(kP4)["moving"].toBool(), kPeerMs);
    sim_.call("POST", "/faults/hub-stop", {{"seconds", 2}});
    QTRY_COMPARE_WITH_TIMEOUT(link.phase(), HubLink::Phase::Lost, kPeerMs);
    setup.started = link.startedProfiles();
    rig.link.reset();  // the deck is left: the closing link can send nothing
    QSignalSpy pending(&StopCourier::registry(), &StopCourierRegistry::changed);
    QVERIFY(StopCourier::dispatch(setup, rig.clock, rig.network));
    QCOMPARE(StopCourier::pending(), 1);
    for (int i = 0; i < 400 && StopCourier::pending() > 0; ++i) {
      rig.clock.advance(5000);
      QTest::qWait(20);
    }
    QTRY_COMPARE_WITH_TIMEOUT(StopCourier::pending(), 0, kPeerMs);
    QCOMPARE(pending.last().at(0).toInt(), 0);
    const QStringList sids = rig.sids(kP4);
    QCOMPARE(sids.size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(rig.connection(kP4, sids.last()).size() >= 5, kPeerMs);
    QCOMPARE(texts(rig.connection(kP4, sids.last()).mid(0, 5)), QStringList{"auth_quellor"} + kFourStops);
    QTRY_COMPARE_WITH_TIMEOUT(rig.robotState(kP4)["moving"].toBool(), false, kPeerMs);
    // Nothing owed, nothing sent.
    setup.started = {};
    QVERIFY(!StopCourier::dispatch(setup, rig.clock, rig.network));
    QVERIFY(rig.noViolations());
  }

  // An attempt that the hub never answers runs into the 10000 ms connection timeout.
  void unansweredConnectTimesOut() {
    Rig rig(sim_);
    HubLink& link = rig.online(rig.setup(kS3));
    sim_.call("POST", "/faults/connect-timeout", {{"seconds", 2}});
    QTRY_COMPARE_WITH_TIMEOUT(link.phase(), HubLink::Phase::Lost, kPeerMs);
    // Find the moment of the first attempt (the back-off delay is random, at most 1500 ms).
    for (int ms = 0; ms < 1500 && link.phase() != HubLink::Phase::Linking; ++ms) rig.clock.advance(1);
    QCOMPARE(link.phase(), HubLink::Phase::Linking);
    QTRY_VERIFY_WITH_TIMEOUT(sim_.call("GET", "/faults").toObject()["held"].toInt() >= 1, kPeerMs);
    rig.clock.advance(9999);
    QCOMPARE(link.phase(), HubLink::Phase::Linking);
    rig.clock.advance(1);
    QCOMPARE(link.phase(), HubLink::Phase::Unreachable);
    QVERIFY(rig.log.newest().endsWith("CONTROL LINK // HUB UNREACHABLE"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.hubState(), QString("serving"), kPeerMs);
    rig.clock.advance(3000);  // the second back-off delay is at most 3000 ms
    QTRY_VERIFY_WITH_TIMEOUT(link.isRobotOnline(), kPeerMs);
    QCOMPARE(rig.sids(kS3).size(), 2);
  }

  // The hub refuses a token it does not accept: the link says the sign-in expired (not that the
  // hub is unreachable) and reports the rejection before the failure.
  void refusedTokenSaysTheSignInExpired_data() {
    QTest::addColumn<QJsonObject>("claims");
    QTest::newRow("expired") << QJsonObject{{"sub", "op-mara-0001"}, {"iat", 1'600'000'000}, {"ttl", 60}};
    QTest::newRow("bad signature") << QJsonObject{{"sub", "op-mara-0001"}, {"bad_signature", true}};
  }
  void refusedTokenSaysTheSignInExpired() {
    QFETCH(QJsonObject, claims);
    Rig rig(sim_);
    HubLinkSetup s = rig.setup(kS3);
    s.accessToken = sim_.token(claims);
    HubLink& link = rig.open(s);
    QStringList order;
    connect(&link, &HubLink::signInRejected, this, [&] { order << "rejected"; });
    connect(&link, &HubLink::connectFailed, this, [&] { order << "failed"; });
    QTRY_VERIFY_WITH_TIMEOUT(!order.isEmpty(), kPeerMs);
    QCOMPARE(order.mid(0, 2), (QStringList{"rejected", "failed"}));
    QVERIFY2(rig.log.newest().endsWith("CONTROL LINK // SIGN-IN EXPIRED"), qPrintable(rig.log.newest()));
    QVERIFY(!link.isRobotOnline());
  }

  // A robot whose assignment expired: the hub says so in its status, and the link passes it on.
  void expiredAssignmentIsReported() {
    Rig rig(sim_);
    HubLink& link = rig.open(rig.setup("BR-0004"));
    QStringList statuses;
    connect(&link, &HubLink::robotStatusReported, this, [&](const QString& s) { statuses << s; });
    QTRY_VERIFY_WITH_TIMEOUT(statuses.contains("access_expired"), kPeerMs);
    QVERIFY(!link.isRobotOnline());
  }

  void signInRejectionMessages_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("rejection");
    QTest::newRow("unauthorized") << "unauthorized" << true;
    QTest::newRow("token expired, any case") << " Token Expired" << true;
    QTest::newRow("timeout") << "timeout" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("longer text") << "unauthorized robot" << false;
  }
  void signInRejectionMessages() {
    QFETCH(QString, message);
    QFETCH(bool, rejection);
    QCOMPARE(HubLink::isSignInRejection(message), rejection);
  }

  // ----------------------------------------------------------------------- teardown

  void teardownDeliversTheStops_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QList<TransportKind>>("transports");
    for (const char* path : {"close", "destroy", "relink", "switch robot", "quit"}) {
      QTest::addRow("%s, websocket", path) << path << QList<TransportKind>{TransportKind::WebSocket};
      QTest::addRow("%s, polling", path) << path << QList<TransportKind>{TransportKind::Polling};
    }
  }
  void teardownDeliversTheStops() {
    QFETCH(QString, path);
    QFETCH(QList<TransportKind>, transports);
    Rig rig(sim_);
    HubLink& link = rig.online(rig.setup(kS3, transports));
    QVERIFY(link.startDirection(Direction::Up, 70));
    QVERIFY(link.startProfile("key:Q", "beacon"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.robotState(kS3)["drive"].toObject()["forward"].toInt(), 70, kPeerMs);
    const QString sid = rig.sids(kS3).value(0);

    QSignalSpy signalled(&link, &HubLink::stateChanged);
    if (path == "close") {
      link.close();
      QCOMPARE(link.phase(), HubLink::Phase::Closed);
      QVERIFY(!link.sendProfileCommand("beacon", true));
    } else if (path == "destroy") {
      rig.link.reset();
    } else if (path == "relink" || path == "switch robot") {
      link.close();
      rig.open(rig.setup(path == "relink" ? kS3 : kP4, transports));
    } else {  // quit: the window is gone and the event loop has ended; only the linger drain runs
      rig.link.reset();
      QVERIFY(sio::Linger::drain());
    }
    QCOMPARE(signalled.size(), 0);  // teardown reports nothing back

    QTRY_VERIFY_WITH_TIMEOUT(rig.disconnected(kS3, sid), kPeerMs);
    const QStringList sent = texts(rig.connection(kS3, sid));
    QCOMPARE(sent.last(), QString("disconnect"));
    const QStringList stops = kFourStops + QStringList{"profile_command beacon off", "profile_command motion.brake off",
                                                       "quellor_command camera:stream=0"};
    QCOMPARE(sent.mid(sent.size() - 8, 7), stops);
    QJsonObject verdict;  // this connection's (one closed by an earlier test may come late)
    for (const QJsonValue& v : sim_.call("GET", "/robots/BR-0002/verdicts").toArray())
      if (v.toObject()["sid"].toString() == sid) verdict = v.toObject();
    QCOMPARE(verdict["by"].toString(), QString("console"));
    QCOMPARE(verdict["moving"].toBool(), false);
    QVERIFY(rig.noViolations());
  }

  // ----------------------------------------------------------------------- profile intake

  void assetRecordIntake_data() {
    QTest::addColumn<QString>("robot");
    QTest::addColumn<QJsonObject>("fault");  // on the account API's asset path
    QTest::addColumn<int>("stored");         // profiles stored afterwards; -1: the earlier list kept
    QTest::addColumn<QString>("line");
    QTest::addColumn<hub::MediaBoard>("board");
    const QString loaded = "HARDWARE PROFILES // 20 ACTIVE PROFILES LOADED";
    const QString fallback = "HARDWARE MANIFEST // FALLBACK CHANNEL MAP ACTIVE";
    QTest::newRow("account API") << kP4 << QJsonObject() << 20 << loaded << hub::MediaBoard::P4;
    QTest::newRow("city service") << kS3 << QJsonObject() << 20 << loaded << hub::MediaBoard::S3;
    QTest::newRow("neither") << "BR-0004" << QJsonObject() << -1 << fallback << hub::MediaBoard::Undetected;
    QTest::newRow("pins not a list") << kP4
                                     << QJsonObject{{"status", 200},
                                                    {"body", QJsonObject{{"hardware_manifest",
                                                                          QJsonObject{{"pin_automations", "x"}}}}}}
                                     << -1 << fallback << hub::MediaBoard::Undetected;
    QTest::newRow("not JSON") << kP4 << QJsonObject{{"status", 200}, {"body", "<html>"}} << -1 << fallback
                              << hub::MediaBoard::Undetected;
    QTest::newRow("server error") << kP4 << QJsonObject{{"status", 503}} << -1 << fallback
                                  << hub::MediaBoard::Undetected;
    QTest::newRow("no manifest empties the list")
        << kP4 << QJsonObject{{"status", 200}, {"body", QJsonObject{{"id", kP4}}}} << 0
        << "CONTROL LINK" /* nothing logged */ << hub::MediaBoard::Undetected;
  }
  void assetRecordIntake() {
    QFETCH(QString, robot);
    QFETCH(QJsonObject, fault);
    QFETCH(int, stored);
    QFETCH(QString, line);
    QFETCH(hub::MediaBoard, board);
    if (!fault.isEmpty()) {
      fault["host"] = "account";
      fault["path"] = "/v1/assets/*";
      sim_.call("POST", "/faults/http", fault);
    }
    sim_.call("DELETE", "/requests");
    Rig rig(sim_);
    rig.log.add("CONTROL LINK // marker");
    rig.storage.writeActiveProfiles(
        robot, profiles::ActiveHardwareProfiles::fromJson(QJsonArray{QJsonObject{{"id", "kept"}}}));
    ProfileIntake& intake = rig.makeIntake(robot);
    QSignalSpy finished(&intake, &ProfileIntake::assetIntakeFinished);
    intake.fetchAssetRecord();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kPeerMs);
    QVERIFY(rig.log.newest().contains(line));
    const auto profiles = rig.storage.readActiveProfiles(robot).value;
    QCOMPARE(profiles.size(), stored < 0 ? 1 : stored);
    QCOMPARE(intake.boardKind(), board);
    QCOMPARE(hub::readMediaBoard(rig.store, robot), board);
    // No token goes to the asset hosts; the operator's cookies do.
    const QJsonArray requests = sim_.requests();
    QVERIFY(!requests.isEmpty());
    for (const QJsonValue& r : requests) QVERIFY(r.toObject()["authorization"].isNull());
    if (requests.size() > 1) QVERIFY(requests.last().toObject()["cookies"].toArray().contains("fleetsim_affinity"));
  }

  // The hub is fresher than the asset record: an asset answer after the hub's announcement
  // changes neither the list nor the board.
  void lateAssetAnswerChangesNothing() {
    sim_.call("POST", "/faults/http",
              {{"host", "account"},
               {"path", "/v1/assets/*"},
               {"status", 200},
               {"body", QJsonObject{{"hardware_manifest",
                                     QJsonObject{{"board_preset", "esp32_s3"},
                                                 {"pin_automations", QJsonArray{QJsonObject{{"id", "late"}}}}}}}}});
    Rig rig(sim_);
    ProfileIntake& intake = rig.makeIntake(kP4);
    HubLink& link = rig.online(rig.setup(kP4));
    QTRY_VERIFY_WITH_TIMEOUT(intake.hubSentProfiles() && intake.hubNamedBoard(), kPeerMs);
    QSignalSpy finished(&intake, &ProfileIntake::assetIntakeFinished);
    intake.fetchAssetRecord();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kPeerMs);
    QCOMPARE(sim_.requests("account").size(), 1);
    QCOMPARE(rig.storage.readActiveProfiles(kP4).value.size(), 20);
    QCOMPARE(hub::readMediaBoard(rig.store, kP4), hub::MediaBoard::P4);
    QCOMPARE(intake.boardKind(), hub::MediaBoard::P4);
    QVERIFY(link.isMediaPath());
  }

  void cancelledIntakeEndsSilently() {
    sim_.call("POST", "/faults/http", {{"host", "account"}, {"path", "/v1/assets/*"}, {"delay_ms", 1000}});
    Rig rig(sim_);
    ProfileIntake& intake = rig.makeIntake(kP4);
    QSignalSpy finished(&intake, &ProfileIntake::assetIntakeFinished);
    QSignalSpy stored(&rig.notifications, &profiles::ProfileNotifications::notified);
    intake.fetchAssetRecord();
    QTRY_COMPARE_WITH_TIMEOUT(sim_.requests("account").size(), 1, kPeerMs);  // in flight
    QVERIFY(intake.isFetching());
    intake.cancel();
    QVERIFY(!intake.isFetching());
    intake.fetchAssetRecord();  // once per deck
    QVERIFY(!intake.isFetching());
    QTest::qWait(1500);  // past the answer the simulator would have given
    QCOMPARE(finished.size(), 0);
    QCOMPARE(stored.size(), 0);
    QVERIFY(rig.log.lines().isEmpty());
    QCOMPARE(sim_.requests("city").size(), 0);
  }

  // ----------------------------------------------------------------------- bad input, events

  void malformedHubMessagesAreSurvived() {
    Rig rig(sim_);
    rig.makeIntake(kS3);
    HubLink& link = rig.online(rig.setup(kS3));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(R"(\[DECK:VIDEO\] Frame decode error:)"));
    const int sent =
        sim_.call("POST", "/faults/malformed", {{"event", "*"}, {"robot_id", kS3}}).toObject()["sent"].toInt();
    QVERIFY(sent > 50);
    QTRY_VERIFY_WITH_TIMEOUT(
        rig.log.lines().join('\n').contains("HARDWARE PROFILE // DENIED // INVALID // MOTION.FORWARD"), kPeerMs);
    QTRY_VERIFY_WITH_TIMEOUT(rig.log.lines().join('\n').contains("BLE ACTION // DENIED // "), kPeerMs);
    QVERIFY(link.isConnected());
    // A status that is not a text took the robot offline; the hub can bring it back.
    sim_.call("POST", "/robots/BR-0002/state", {{"announce", true}});
    QTRY_VERIFY_WITH_TIMEOUT(link.isRobotOnline(), kPeerMs);
    QVERIFY(sim_.call("GET", "/health").toObject()["ok"].toBool());
  }

  void mediaAndCommsEventsRoundTrip() {
    Rig rig(sim_);
    HubLinkSetup s = rig.setup(kP4);
    s.mediaPath = true;
    HubLink& link = rig.online(s);
    QSignalSpy capabilities(&link, &HubLink::videoCapabilitiesReceived);
    QSignalSpy session(&link, &HubLink::videoSessionReceived);
    QSignalSpy roster(&link, &HubLink::bleRosterReceived);
    QSignalSpy menu(&link, &HubLink::vostrelMenuReceived);
    QSignalSpy result(&link, &HubLink::vostrelResultReceived);
    QVERIFY(link.sendVideoDiscover());
    QTRY_VERIFY_WITH_TIMEOUT(!capabilities.isEmpty(), kPeerMs);
    QCOMPARE(capabilities.last()[0].toMap()["protocol"].toString(), QString("webrtc-av-v2"));
    QVERIFY(link.sendVideoOpen("720p30"));
    QTRY_VERIFY_WITH_TIMEOUT(!session.isEmpty(), kPeerMs);
    QVERIFY(link.sendVideoClose(session.last()[0].toMap()["session_id"].toString()));
    QVERIFY(link.sendBleScan());
    QVERIFY(link.sendMenuGet("VST-CAFE-01"));
    QTRY_VERIFY_WITH_TIMEOUT(!menu.isEmpty(), kPeerMs);
    QVERIFY(link.sendExec("VST-CAFE-01", "table", 7));
    QTRY_VERIFY_WITH_TIMEOUT(!result.isEmpty(), kPeerMs);
    QCOMPARE(result.last()[0].toMap()["success"].toBool(), true);
    QTRY_VERIFY_WITH_TIMEOUT(!roster.isEmpty(), kPeerMs);
    QCOMPARE(roster.last()[0].toList().size(), 3);
    QVERIFY(rig.noViolations());
  }
};

QTEST_GUILESS_MAIN(TestHubLink)
#include "test_hublink.moc"
