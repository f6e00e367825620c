// The deck on the media path against the fleet simulator: a "p4" robot's picture arrives through
// the media session's video view under the head-up display, and leaving the deck delivers the
// link's stops before the session's `video:close`. The deck runs on a ManualClock; waiting for the
// simulator's robot is bounded by generous limits only.
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QtTest>

#include "app/deckmedia.h"
#include "deck/deckscreen.h"
#include "deck/hubdecklink.h"
#include "deck/videobezel.h"
#include "deckrig.h"
#include "fleetsim.h"
#include "hub/media/videowidget.h"
#include "hub/socketio/linger.h"

using namespace pelorin;
using namespace deckfake;

namespace {

constexpr int kPeerMs = 30000;                     // the robot's answer and first frames, on a loaded machine
const QString kRobot = QStringLiteral("BR-0001");  // a "p4" robot

}  // namespace

class TestDeckMediaFleetSim : public QObject {
  Q_OBJECT
  FleetSim sim_;
  QNetworkAccessManager network_;

 private slots:
  void initTestCase() { QVERIFY2(sim_.start(), qPrintable(sim_.error())); }

  void pictureThroughTheVideoViewThenStopsBeforeClose() {
    sim_.call("POST", "/reset");
    DeckRig rig(kRobot, motionBindings());
    media::GstMediaPeer::Options devices;
    devices.audioSink = QStringLiteral("fakesink sync=true");
    devices.microphoneSource = QStringLiteral("audiotestsrc is-live=true wave=ticks");
    const deck::DeckMediaFactory media = app::makeDeckMediaFactory(rig.clock, core::SystemClock::instance(), devices);
    deck::DeckEnvironment env{
        rig.clock, rig.store, rig.notifications,
        [&](const hub::HubLinkSetup& setup, const deck::DeckMediaSetup& mediaSetup, core::DeckLog& log) {
          hub::HubLinkSetup s = setup;
          s.transports = {sio::TransportKind::WebSocket};
          return std::unique_ptr<deck::DeckLink>(
              std::make_unique<deck::HubDeckLink>(s, rig.clock, log, network_, nullptr, media, mediaSetup));
        }};
    auto in = rig.inputs();
    in.hubUrl = sim_.hub().toString();
    in.authToken = sim_.token({{"sub", "op-mara-0001"}});
    auto screen = std::make_unique<deck::DeckScreen>(std::make_unique<deck::DeckModel>(in, env), nullptr);
    screen->resize(1280, 800);
    screen->show();
    deck::DeckModel& model = screen->model();

    auto* view = qobject_cast<media::VideoWidget*>(screen->video().mediaView());
    QVERIFY(view);
    QTRY_COMPARE_WITH_TIMEOUT(model.mediaState().status, QString("Video connected"), kPeerMs);
    QTRY_VERIFY_WITH_TIMEOUT(view->hasPicture(), kPeerMs);
    QVERIFY(model.isMediaPath());
    QVERIFY(model.mediaViewVisible());
    QVERIFY(view->isVisible());
    QCOMPARE(view->geometry(), screen->video().pictureRect());
    // The head-up display lies over the view: the view is not the topmost child of the bezel.
    QVERIFY(screen->video().children().last() != view);
    QCOMPARE(model.audioStatus(), QString("Video connected"));
    // The link figures come from the peer connection's statistics, read on the statistics tick:
    // the video stream is found among the bundled ones and its counters give loss and bitrate.
    for (int i = 0; i < 40 && !(model.linkFigures().value(deck::LinkFigure::Bitrate).value_or(0) > 0 &&
                                model.linkFigures().value(deck::LinkFigure::VideoLoss));
         ++i) {
      rig.clock.advance(deck::DeckModel::kStatisticsMs);
      QTest::qWait(150);
    }
    QVERIFY(model.linkFigures().value(deck::LinkFigure::Bitrate).value_or(0) > 0);
    QCOMPARE(model.linkFigures().value(deck::LinkFigure::VideoLoss), std::optional<double>(0));
    // For the README: PELORIN_DECK_MEDIA_SCREENSHOT names the PNG to write.
    if (const QString shot = qEnvironmentVariable("PELORIN_DECK_MEDIA_SCREENSHOT"); !shot.isEmpty()) {
      QTest::qWait(500);
      QVERIFY(screen->grab().save(shot));
    }

    // Leaving: the link's stops, then the session's close, then the disconnect.
    screen.reset();
    sio::Linger::drain();
    QStringList order;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          order.clear();
          for (const QJsonValue& v : sim_.call("GET", "/robots/" + kRobot + "/events").toArray()) {
            const QString event = v["event"].toString();
            if (event.startsWith("video:") || event == "profile_command") order << event;
          }
          return order.contains("video:close");
        }(),
        kPeerMs);
    // After the session's signalling, the stops come before its close.
    const int close = order.indexOf("video:close");
    QVERIFY2(close > 0 && order.at(close - 1) == "profile_command", qPrintable(order.join(' ')));
    QVERIFY2(order.lastIndexOf("video:signal", close) < order.lastIndexOf("profile_command", close),
             qPrintable(order.join(' ')));
  }
};

QTEST_MAIN(TestDeckMediaFleetSim)
#include "test_deckmedia_fleetsim.moc"
