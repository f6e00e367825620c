// A hostile hub cannot freeze the controls: the fleet simulator sends the two payloads that used
// to hold the UI thread for seconds (a hardware profile list of 100 000 entries, a video frame of
// tens of megabytes as a byte-value array), and a stop sent from this thread while the payload is
// being handled reaches the simulator; the link stays usable and the store holds a capped list.
//
// Parses on workers are held at a gate while the test acts, so that "while the payload is being
// handled" does not depend on how fast a parse runs. Time of the link is a ManualClock; waits for
// the simulator are bounded by generous limits only.

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QtTest>

#include <memory>

#include "core/clock.h"
#include "core/decklog.h"
#include "fleetsim.h"
#include "hub/hubcaps.h"
#include "hub/hublink.h"
#include "hub/profileintake.h"
#include "hub/socketio/linger.h"
#include "hub/socketio/packetpipeline.h"
#include "profiles/profilenotifications.h"
#include "profiles/profilestorage.h"
#include "store/sessionstore.h"

using namespace pelorin;
using namespace pelorin::hub;
using sio::TransportKind;

Q_DECLARE_METATYPE(pelorin::sio::TransportKind)

namespace {

constexpr int kPeerMs = 30000;  // a real peer sending tens of megabytes on a loaded machine

const QString kRobot = QStringLiteral("BR-0002");  // an "s3" board: frames come through the hub

struct HeldWorkers {
  HeldWorkers() { sio::PacketPipeline::holdWorkersForTesting(true); }
  ~HeldWorkers() { sio::PacketPipeline::holdWorkersForTesting(false); }
};

struct Rig {
  FleetSim& sim;
  core::ManualClock clock;
  core::DeckLog log{clock};
  QNetworkAccessManager network;
  store::SessionStore store;
  profiles::ProfileNotifications notifications;
  profiles::ProfileStorage storage{store, notifications};
  ProfileIntake intake{kRobot, store, storage, log, network, ProfileIntake::Endpoints{sim.accountApi(), sim.city()}};
  std::unique_ptr<HubLink> link;
  bool standby = false;

  explicit Rig(FleetSim& s) : sim(s) {}
  ~Rig() {
    link.reset();
    sio::Linger::drain();
  }

  HubLink& online(TransportKind transport) {
    HubLinkSetup s;
    s.robotId = kRobot;
    s.hubUrl = sim.hub().toString();
    s.accessToken = sim.token({{"sub", "op-mara-0001"}});
    s.transports = {transport};
    s.standby = standby;
    s.bindings.set("motion.forward", "motion.forward");
    link = std::make_unique<HubLink>(std::move(s), clock, log, network, &intake);
    link->open();
    if (!QTest::qWaitFor([&] { return link->isRobotOnline(); }, kPeerMs)) qWarning() << "not online" << log.lines();
    return *link;
  }
  // Sends a stop of a profile of its own name from this thread and says whether the simulator got
  // it, waiting a bounded while.
  bool stopReaches(const QString& name) {
    if (!link->sendProfileCommand(name, false)) return false;
    return QTest::qWaitFor(
        [&] {
          const QJsonArray got = sim.call("GET", "/robots/" + kRobot + "/events?event=profile_command").toArray();
          for (const QJsonValue& e : got)
            if (e["data"]["profile_id"].toString() == name) return true;
          return false;
        },
        kPeerMs);
  }
  QJsonObject hostile(const QJsonObject& fault) {
    QJsonObject body = fault;
    body["robot_id"] = kRobot;
    return sim.call("POST", "/faults/hostile", body).toObject();
  }
};

}  // namespace

class TestHubCapsFleetSim : public QObject {
  Q_OBJECT
  FleetSim sim_;

 private slots:
  void initTestCase() { QVERIFY2(sim_.start(), qPrintable(sim_.error())); }
  void init() { QVERIFY(!sim_.call("POST", "/reset").toObject().isEmpty()); }

  void profileFlood_data() {
    QTest::addColumn<TransportKind>("transport");
    QTest::newRow("websocket") << TransportKind::WebSocket;
    QTest::newRow("polling") << TransportKind::Polling;
  }
  // 100 000 profiles (7.9 MB): within the transport cap, parsed on a worker, cut to the first
  // kProfilesPerList. A stop goes out and arrives while the parse is held; the link stays up.
  void profileFlood() {
    QFETCH(TransportKind, transport);
    Rig rig(sim_);
    HubLink& link = rig.online(transport);
    QVERIFY(link.isRobotOnline());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("hardware_profiles with 100000 entries: only the first"));
    {
      HeldWorkers held;
      const QJsonObject sent = rig.hostile({{"payload", "profiles"}, {"count", 100000}});
      QVERIFY(sent["chars"].toInteger() > 7'000'000);
      QVERIFY(QTest::qWaitFor([] { return sio::PacketPipeline::jobsInFlight() > 0; }, kPeerMs));
      QVERIFY(rig.stopReaches("stop.during.profiles"));
      QVERIFY(link.isConnected());
      // Nothing of the list reached the store yet.
      QVERIFY(!rig.log.lines().join('\n').contains("512 ACTIVE PROFILES"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(rig.log.lines().join('\n').contains("HARDWARE PROFILES // 512 ACTIVE PROFILES LOADED"),
                             kPeerMs);
    const auto stored = rig.storage.readActiveProfiles(kRobot).value;
    QCOMPARE(stored.size(), caps::kProfilesPerList);
    QCOMPARE(stored.profiles().first().id(), QString("hostile.0000000"));
    QVERIFY(QJsonDocument(stored.toJson()).toJson(QJsonDocument::Compact).size() <= caps::kStoredProfileBytes);
    QVERIFY(link.isConnected());
    QVERIFY(rig.stopReaches("stop.after.profiles"));
  }

  void frameFlood_data() {
    QTest::addColumn<TransportKind>("transport");
    QTest::newRow("websocket") << TransportKind::WebSocket;
    QTest::newRow("polling") << TransportKind::Polling;
  }
  // One frame of 22 million bytes as a byte-value array (about 80 MB of text): over the transport
  // cap, refused as it arrives. Neither transport can skip a message: the connection ends and the
  // client comes back (its back-off runs on the manual clock). A stop sent while the hub is sending
  // the payload reaches it; the link is usable again afterwards.
  void frameFlood() {
    QFETCH(TransportKind, transport);
    Rig rig(sim_);
    HubLink& link = rig.online(transport);
    QVERIFY(link.isRobotOnline());
    QSignalSpy lost(&link, &HubLink::connectionLost);
    QSignalSpy frames(&link, &HubLink::videoFrameReceived);
    // Polling: the hub compresses the response, and Qt refuses one that inflates this much as a
    // decompression bomb (logged as a failed request) before the size watch sees it.
    if (transport == TransportKind::WebSocket)
      QTest::ignoreMessage(QtWarningMsg, QRegularExpression("websocket closed: incoming message larger than"));
    const QJsonObject sent = rig.hostile({{"payload", "frame_array"}, {"bytes", 22'000'000}});
    QVERIFY(sent["chars"].toInteger() > caps::kMessageBytes);
    QVERIFY(rig.stopReaches("stop.during.frame"));
    QTRY_VERIFY_WITH_TIMEOUT(!lost.isEmpty(), kPeerMs);
    QVERIFY(QTest::qWaitFor(
        [&] {
          rig.clock.advance(1000);
          return link.isRobotOnline();
        },
        kPeerMs));
    QVERIFY(rig.stopReaches("stop.after.frame"));
    for (const QList<QVariant>& f : frames) QVERIFY(f[0].toByteArray().size() <= caps::kFrameBytes);
  }

  // A frame over the frame cap but within the transport cap (2 MB as a byte-value array): dropped
  // before it is parsed, logged once; the link stays up and a stop meanwhile arrives.
  void oversizedFrameWithinTheTransportCap() {
    Rig rig(sim_);
    HubLink& link = rig.online(TransportKind::WebSocket);
    QVERIFY(link.isRobotOnline());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("dropped a deck:video packet of \\d+ bytes, over its cap"));
    const QJsonObject sent = rig.hostile({{"payload", "frame_array"}, {"bytes", 2'000'000}});
    QVERIFY(sent["chars"].toInteger() > caps::kFrameTextBytes && sent["chars"].toInteger() < caps::kMessageBytes);
    QVERIFY(rig.stopReaches("stop.during.frame"));
    rig.hostile({{"payload", "frame_array"}, {"bytes", 2'000'000}});  // not logged again
    QVERIFY(rig.stopReaches("stop.after.frame"));
    QVERIFY(link.isConnected());
    QVERIFY(link.isRobotOnline());
  }

  // Byte-value frames within the cap still reach the deck as their bytes, parsed where they arrive
  // (short) or on a worker (long). The camera stays off (standby), so no newer frame makes the long
  // one stale.
  void byteListFramesStillArrive_data() {
    QTest::addColumn<int>("bytes");
    QTest::newRow("parsed where it arrives") << 1000;
    QTest::newRow("parsed on a worker") << 200'000;
  }
  void byteListFramesStillArrive() {
    QFETCH(int, bytes);
    Rig rig(sim_);
    rig.standby = true;
    HubLink& link = rig.online(TransportKind::WebSocket);
    QSignalSpy frames(&link, &HubLink::videoFrameReceived);
    const QJsonObject sent = rig.hostile({{"payload", "frame_array"}, {"bytes", bytes}});
    QCOMPARE(sent["chars"].toInteger() > caps::kOffThreadTextBytes, bytes > 20'000);
    QTRY_VERIFY_WITH_TIMEOUT(!frames.isEmpty(), kPeerMs);
    const QByteArray frame = frames.last()[0].toByteArray();
    QCOMPARE(frame.size(), bytes);
    QVERIFY(frame.startsWith("\xff\xd8\x00\x01\x02"));
  }
};

QTEST_GUILESS_MAIN(TestHubCapsFleetSim)
#include "test_hubcaps_fleetsim.moc"
