// The robot's own drive report beside the pad, against a real hub link and the fleet simulator:
// the robot's telemetry says what its drive outputs and brake do, and the deck shows it. A drive
// key whose control is unbound, or bound to a profile the robot does not have, moves nothing, and
// the report says so while the key is held.

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QtTest>

#include "deck/hubdecklink.h"
#include "deckrig.h"
#include "fleetsim.h"
#include "hub/profileintake.h"
#include "hub/socketio/linger.h"

using namespace pelorin;
using namespace deckfake;

namespace {

constexpr int kPeerMs = 20000;
const QString kRobot = QStringLiteral("BR-0002");  // an s3 board, online, nested telemetry

}  // namespace

class TestDriveReportFleetSim : public QObject {
  Q_OBJECT
  FleetSim sim_;
  QNetworkAccessManager network_;

 private slots:
  void initTestCase() {
    if (!sim_.start()) QFAIL(qPrintable("the fleet simulator did not start: " + sim_.error()));
  }

  void reportFollowsTheRobot_data() {
    QTest::addColumn<QString>("forwardProfile");  // what W is bound to ("" unbound)
    QTest::addColumn<bool>("moves");
    QTest::newRow("bound to the drive") << "motion.forward" << true;
    QTest::newRow("unbound") << "" << false;
    QTest::newRow("bound to a profile the robot lacks") << "winch" << false;
  }

  void reportFollowsTheRobot() {
    QFETCH(QString, forwardProfile);
    QFETCH(bool, moves);
    sim_.call("POST", "/reset");
    sim_.call("POST", "/robots/" + kRobot + "/state", {{"telemetry_rate_hz", 20}});
    profiles::ControlProfileBindings bindings = motionBindings();
    bindings.set("motion.forward", forwardProfile);
    DeckRig rig(kRobot, bindings);
    rig.realLinks = [&](const hub::HubLinkSetup& setup, const deck::DeckMediaSetup& media, core::DeckLog& log) {
      hub::HubLinkSetup s = setup;
      s.transports = {sio::TransportKind::WebSocket};
      return std::unique_ptr<deck::DeckLink>(
          std::make_unique<deck::HubDeckLink>(s, rig.clock, log, network_, nullptr, deck::DeckMediaFactory{}, media));
    };
    auto in = rig.inputs();
    in.hubUrl = sim_.hub().toString();
    in.authToken = sim_.token({{"sub", "op-mara-0001"}});
    deck::DeckModel& deck = rig.open(in);
    QTRY_VERIFY_WITH_TIMEOUT(deck.controlsEnabled(), kPeerMs);
    QTRY_COMPARE_WITH_TIMEOUT(deck.robotReport().text(), QString("ROBOT STOPPED"), kPeerMs);

    QSignalSpy telemetry(&deck, &deck::DeckModel::telemetryChanged);
    rig.press("W");
    if (moves) {
      QTRY_COMPARE_WITH_TIMEOUT(deck.robotReport().text(), QString("ROBOT DRIVING"), kPeerMs);
      QCOMPARE(*deck.robotReport().drive[0], 100.0);
    } else {
      // A few reports after the press, the robot still says it stands.
      QTRY_VERIFY_WITH_TIMEOUT(telemetry.size() >= 6, kPeerMs);
      QCOMPARE(deck.robotReport().text(), QString("ROBOT STOPPED"));
      const QJsonObject state = sim_.call("GET", "/robots/" + kRobot).toObject()["state"].toObject();
      QCOMPARE(state["drive"].toObject()["forward"].toInt(), 0);
    }
    rig.release("W");
    QTRY_COMPARE_WITH_TIMEOUT(deck.robotReport().text(), QString("ROBOT STOPPED"), kPeerMs);

    // The brake, as the robot reports it.
    rig.press("SPACE");
    QTRY_COMPARE_WITH_TIMEOUT(deck.robotReport().text(), QString("ROBOT STOPPED · BRAKE"), kPeerMs);
    rig.release("SPACE");
    QTRY_COMPARE_WITH_TIMEOUT(deck.robotReport().text(), QString("ROBOT STOPPED"), kPeerMs);

    // Offline: nothing is known any more.
    sim_.call("POST", "/robots/" + kRobot + "/state", {{"online", false}});
    QTRY_COMPARE_WITH_TIMEOUT(deck.robotReport().text(), QString("ROBOT DRIVE --"), kPeerMs);
    rig.deck.reset();
    sio::Linger::drain();
  }

  // A fresh data folder: nothing bound, no list stored. The robot's announced profiles bind the
  // controls by their conventional ids, and W drives the robot without SETUP; nothing is stored.
  void freshDataFolderDrivesByConvention() {
    sim_.call("POST", "/reset");
    sim_.call("POST", "/robots/" + kRobot + "/state", {{"telemetry_rate_hz", 20}});
    DeckRig rig(kRobot, DeckRig::Fresh{});
    // The robot's profiles come in as the console takes them: the hub's announcement and the
    // asset record, through the profile intake.
    std::unique_ptr<hub::ProfileIntake> intake;
    rig.realLinks = [&](const hub::HubLinkSetup& setup, const deck::DeckMediaSetup& media, core::DeckLog& log) {
      if (!intake) {
        intake = std::make_unique<hub::ProfileIntake>(kRobot, rig.store, rig.storage, log, network_,
                                                      hub::ProfileIntake::Endpoints{sim_.accountApi(), sim_.city()});
        intake->fetchAssetRecord();
      }
      hub::HubLinkSetup s = setup;
      s.transports = {sio::TransportKind::WebSocket};
      return std::unique_ptr<deck::DeckLink>(std::make_unique<deck::HubDeckLink>(
          s, rig.clock, log, network_, intake.get(), deck::DeckMediaFactory{}, media));
    };
    auto in = rig.inputs();
    in.hubUrl = sim_.hub().toString();
    in.authToken = sim_.token({{"sub", "op-mara-0001"}});
    deck::DeckModel& deck = rig.open(in);
    QTRY_VERIFY_WITH_TIMEOUT(deck.controlsEnabled(), kPeerMs);
    QTRY_VERIFY_WITH_TIMEOUT(deck.automaticControls().contains("motion.forward"), kPeerMs);
    QTRY_COMPARE_WITH_TIMEOUT(deck.robotReport().text(), QString("ROBOT STOPPED"), kPeerMs);
    rig.press("W");
    QTRY_COMPARE_WITH_TIMEOUT(deck.robotReport().text(), QString("ROBOT DRIVING"), kPeerMs);
    rig.release("W");
    QTRY_COMPARE_WITH_TIMEOUT(deck.robotReport().text(), QString("ROBOT STOPPED"), kPeerMs);
    QCOMPARE(rig.storage.readBindings(kRobot).status, store::ReadStatus::Missing);
    rig.deck.reset();
    intake.reset();
    sio::Linger::drain();
  }
};

QTEST_MAIN(TestDriveReportFleetSim)
#include "test_drivereport_fleetsim.moc"
