// The audio/video session wired to a real HubLink (through HubLinkMediaSignalling) against the
// fleet simulator: the picture arrives over the link's own connection, and when the link gives up
// reconnecting the session ends with "Media disconnected". The link's and the session's time is a
// ManualClock; waiting for the simulator and the robot's media is bounded by generous limits only.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "core/clock.h"
#include "core/decklog.h"
#include "fleetsim.h"
#include "hub/avsession.h"
#include "hub/hublink.h"
#include "hub/hublinkmediasignalling.h"
#include "hub/media/gstmediapeer.h"
#include "hub/socketio/linger.h"

using namespace pelorin;
using hub::AvSession;
using hub::HubLink;
using hub::MediaState;

namespace {

constexpr int kPeerMs = 30000;                     // the robot's answer and first frames, on a loaded machine
const QString kRobot = QStringLiteral("BR-0001");  // a "p4" robot

// A HubLink on a manual clock, its media signalling, the GStreamer peer and the session.
struct LinkRig {
  core::ManualClock clock;
  core::DeckLog log{clock};
  QNetworkAccessManager network;
  std::unique_ptr<HubLink> link;
  std::unique_ptr<hub::HubLinkMediaSignalling> signalling;
  std::unique_ptr<media::GstMediaPeer> peer;
  std::unique_ptr<AvSession> av;

  explicit LinkRig(FleetSim& sim) {
    hub::HubLinkSetup setup;
    setup.robotId = kRobot;
    setup.hubUrl = sim.hub().toString();
    setup.accessToken = sim.token({{"sub", "op-mara-0001"}});
    setup.transports = {sio::TransportKind::WebSocket};
    setup.mediaPath = true;
    link = std::make_unique<HubLink>(setup, clock, log, network);
    signalling = std::make_unique<hub::HubLinkMediaSignalling>(*link);
    media::GstMediaPeer::Options options;
    options.audioSink = QStringLiteral("fakesink sync=true");
    peer = std::make_unique<media::GstMediaPeer>(core::SystemClock::instance(), options);
    av = std::make_unique<AvSession>(
        AvSession::Setup{.robotId = kRobot, .robotMicrophoneRequested = false, .readSound = {}}, *signalling, *peer,
        clock);
    QObject::connect(av.get(), &AvSession::stateChanged, link.get(),
                     [l = link.get()](const MediaState& s) { l->onMediaState(s.available); });
  }
  ~LinkRig() {
    av.reset();
    link->close();
    sio::Linger::drain();
  }
};

}  // namespace

class TestAvSessionHubLink : public QObject {
  Q_OBJECT
  FleetSim sim_;

 private slots:
  void initTestCase() { QVERIFY2(sim_.start(), qPrintable(sim_.error())); }
  // pictureThenLinkGivesUp stops the hub for two minutes: it comes last.
  void init() { sim_.call("POST", "/reset"); }

  // The hub's connection drops and the link comes back on its first reconnection attempt: the
  // next session's picture follows. Prints how long each step took from the link's return (no
  // limit on it here: a loaded machine is slow; bench/net measures it).
  void pictureAfterTheLinkReturns() {
    LinkRig rig(sim_);
    auto& clock = rig.clock;
    auto& link = *rig.link;
    auto& signalling = *rig.signalling;
    auto& peer = *rig.peer;
    auto& av = rig.av;
    QElapsedTimer since;
    QStringList steps;
    QObject::connect(av.get(), &AvSession::stateChanged, [&](const MediaState& s) {
      if (since.isValid() && (steps.isEmpty() || !steps.last().startsWith(s.status + " ")))
        steps << QStringLiteral("%1 %2 ms").arg(s.status).arg(since.elapsed());
    });
    QObject::connect(&signalling, &hub::MediaSignalling::linkUp, [&] {
      if (since.isValid()) steps << QStringLiteral("link up %1 ms").arg(since.elapsed());
    });
    QObject::connect(&signalling, &hub::MediaSignalling::robotOnlineChanged, [&](bool on) {
      if (on && since.isValid()) steps << QStringLiteral("robot online %1 ms").arg(since.elapsed());
    });

    link.open();
    QTRY_VERIFY_WITH_TIMEOUT(av->state().video && peer.decodedVideoFrames() > 3, kPeerMs);
    const auto opens = [this] {
      return sim_.call("GET", QStringLiteral("/robots/%1/events?event=video:open").arg(kRobot)).toArray().size();
    };
    const qsizetype before = opens();

    sim_.call("POST", "/faults/drop", {{"mode", "abort"}});
    QTRY_VERIFY_WITH_TIMEOUT(link.phase() != HubLink::Phase::Connected, kPeerMs);
    QVERIFY(!av->hasSession());
    // The link's first reconnection attempt: its back-off delay passes on the manual clock.
    since.start();
    for (int i = 0; i < 20 && link.phase() != HubLink::Phase::Connected; ++i) {
      clock.advance(500);
      QTest::qWait(20);
    }
    QTRY_VERIFY_WITH_TIMEOUT(av->state().video && av->hasSession() && peer.decodedVideoFrames() > 0, kPeerMs);
    steps << QStringLiteral("first frame %1 ms").arg(since.elapsed());
    qInfo("%s", qPrintable(steps.join(" | ")));
    QCOMPARE(opens(), before + 1);
    QCOMPARE(av->recoveryAttempts(), 0);
  }

  void pictureThenLinkGivesUp() {
    LinkRig rig(sim_);
    auto& clock = rig.clock;
    auto& link = *rig.link;
    auto& peer = *rig.peer;
    auto& av = rig.av;
    QStringList statuses;
    QObject::connect(av.get(), &AvSession::stateChanged, [&statuses](const MediaState& s) {
      if (statuses.value(statuses.size() - 1) != s.status) statuses << s.status;
    });

    link.open();
    QTRY_VERIFY_WITH_TIMEOUT(av->state().video && peer.decodedVideoFrames() > 3, kPeerMs);
    // The last status is the last track's: "Video connected", or the robot's muted audio after it.
    QVERIFY2(statuses.contains("Video connected"), qPrintable(statuses.join(" | ")));
    QVERIFY(link.isMediaPath());
    const auto count = [this](const char* event) {
      return sim_.call("GET", QStringLiteral("/robots/%1/events?event=%2").arg(kRobot, event)).toArray().size();
    };
    QCOMPARE(count("video:open"), 1);
    // The link's own discovery after connecting and after the robot came online; none of the
    // session's on top.
    QCOMPARE(count("video:discover"), 2);

    // The hub goes away for longer than the link's five reconnection attempts take.
    QSignalSpy gaveUp(&link, &HubLink::reconnectGaveUp);
    sim_.call("POST", "/faults/hub-stop", {{"seconds", 120}});
    QTRY_COMPARE_WITH_TIMEOUT(link.phase(), HubLink::Phase::Lost, kPeerMs);
    QCOMPARE(av->state().status, QString("Reconnecting"));
    QVERIFY(!av->hasSession());
    for (int i = 0; i < 12 && gaveUp.isEmpty(); ++i) {
      clock.advance(5000);  // the longest back-off delay; each attempt meets the stopped hub
      QTRY_VERIFY_WITH_TIMEOUT(link.phase() != HubLink::Phase::Linking || !gaveUp.isEmpty(), kPeerMs);
    }
    QCOMPARE(gaveUp.size(), 1);
    QCOMPARE(av->state().status, QString("Media disconnected"));
    QCOMPARE(statuses.mid(statuses.lastIndexOf("Reconnecting")), (QStringList{"Reconnecting", "Media disconnected"}));
    QVERIFY2(statuses.indexOf("Video connected") < statuses.lastIndexOf("Reconnecting"),
             qPrintable(statuses.join(" | ")));
  }
};

QTEST_MAIN(TestAvSessionHubLink)
#include "test_avsession_hublink.moc"
