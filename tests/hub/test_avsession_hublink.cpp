// The audio/video session wired to a real HubLink (through HubLinkMediaSignalling) against the
// fleet simulator: the picture arrives over the link's own connection, and when the link gives up
// reconnecting the session ends with "Media disconnected". The link's and the session's time is a
// ManualClock; waiting for the simulator and the robot's media is bounded by generous limits only.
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

}  // namespace

class TestAvSessionHubLink : public QObject {
  Q_OBJECT
  FleetSim sim_;

 private slots:
  void initTestCase() { QVERIFY2(sim_.start(), qPrintable(sim_.error())); }

  void pictureThenLinkGivesUp() {
    core::ManualClock clock;
    core::DeckLog log{clock};
    QNetworkAccessManager network;
    hub::HubLinkSetup setup;
    setup.robotId = kRobot;
    setup.hubUrl = sim_.hub().toString();
    setup.accessToken = sim_.token({{"sub", "op-mara-0001"}});
    setup.transports = {sio::TransportKind::WebSocket};
    setup.mediaPath = true;
    HubLink link(setup, clock, log, network);
    hub::HubLinkMediaSignalling signalling(link);

    media::GstMediaPeer::Options options;
    options.audioSink = QStringLiteral("fakesink sync=true");
    media::GstMediaPeer peer(core::SystemClock::instance(), options);
    auto av = std::make_unique<AvSession>(
        AvSession::Setup{.robotId = kRobot, .robotMicrophoneRequested = false, .readSound = {}}, signalling, peer,
        clock);
    QObject::connect(av.get(), &AvSession::stateChanged, &link,
                     [&link](const MediaState& s) { link.onMediaState(s.available); });
    QStringList statuses;
    QObject::connect(av.get(), &AvSession::stateChanged, [&statuses](const MediaState& s) {
      if (statuses.value(statuses.size() - 1) != s.status) statuses << s.status;
    });

    link.open();
    QTRY_VERIFY_WITH_TIMEOUT(av->state().video && peer.decodedVideoFrames() > 3, kPeerMs);
    QCOMPARE(av->state().status, QString("Video connected"));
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
    QCOMPARE(statuses.mid(statuses.indexOf("Video connected")),
             (QStringList{"Video connected", "Reconnecting", "Media disconnected"}));

    av.reset();
    link.close();
    sio::Linger::drain();
  }
};

QTEST_MAIN(TestAvSessionHubLink)
#include "test_avsession_hublink.moc"
