// The deck's safety property against a real hub link and the fleet simulator: seeded operator
// sequences (the generator of the model's property test, gamepad included) with the robot going offline and online
// and the hub dropping connections. After each sequence everything is released and the deck is
// closed; then the simulator must report no breach of the command contract, no connection the
// console ended with the robot moving, a robot with every drive output and the brake off and
// nothing held, and no connection on which opposite directions were on together.
//
// PELORIN_DECK_FLEETSIM_SEQUENCES (default 6) and PELORIN_DECK_PROPERTY_SEED (default 1) set the
// run; bench/deck/property.sh --fleetsim runs a few hundred.

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QtTest>

#include "deck/hubdecklink.h"
#include "deckrig.h"
#include "deckscript.h"
#include "fleetsim.h"
#include "hub/socketio/linger.h"

using namespace pelorin;
using namespace deckfake;
using namespace deckscript;

namespace {

constexpr int kPeerMs = 20000;
const QString kRobot = QStringLiteral("BR-0002");  // an s3 board, online

qint64 envNumber(const char* name, qint64 fallback) {
  bool ok = false;
  const qint64 v = qEnvironmentVariable(name).toLongLong(&ok);
  return ok ? v : fallback;
}

QString onOff(const QJsonObject& o) {
  return o.contains("enabled") ? (o["enabled"].toBool() ? "on" : "off") : "";
}

}  // namespace

class TestDeckPropertyFleetSim : public QObject {
  Q_OBJECT
  FleetSim sim_;
  QNetworkAccessManager network_;

  // Plays one sequence; returns the first breach, or "".
  QString runSequence(quint64 seed) {
    sim_.call("POST", "/reset");
    // Commands for an offline robot are refused, so a robot that kept its outputs through an
    // offline spell could be stopped by no console: this robot resets them when it goes offline.
    sim_.call("POST", "/robots/" + kRobot + "/state", {{"reset_outputs_on_offline", true}});
    const QString token = sim_.token({{"sub", "op-mara-0001"}});
    DeckRig rig(kRobot, motionBindings());
    rig.realLinks = [&](const hub::HubLinkSetup& setup, const deck::DeckMediaSetup& media, core::DeckLog& log) {
      hub::HubLinkSetup s = setup;
      s.transports = {sio::TransportKind::WebSocket};
      return std::unique_ptr<deck::DeckLink>(
          std::make_unique<deck::HubDeckLink>(s, rig.clock, log, network_, nullptr, deck::DeckMediaFactory{}, media));
    };
    auto inputs = [&] {
      auto in = rig.inputs();
      in.hubUrl = sim_.hub().toString();
      in.authToken = token;
      return in;
    };
    auto waitOnline = [&] {
      // Reconnection back-off runs on the deck's virtual clock: move it while the simulator works.
      return QTest::qWaitFor(
          [&] {
            if (!rig.deck) return true;
            if (rig.deck->controlsEnabled() || rig.deck->standby()) return true;
            rig.clock.advance(250);
            return false;
          },
          kPeerMs);
    };
    Physical down;
    PadPlayer pad;
    auto open = [&] {
      rig.open(inputs());
      pad.attach(*rig.deck, down);
    };
    open();
    if (!waitOnline()) return "the robot never came online: " + rig.deck->log().lines().join(" | ");

    const QList<Event> events = generate(seed, 10 + static_cast<int>(seed % 30), true);
    // The application's key state, across the decks of this run.
    shell::PhysicalKeys keys([] { return std::nullopt; });
    auto play = [&](const Event& e) {
      if (!rig.deck) open();
      if (pad.play(e, down) || playOperator(*rig.deck, e, keys)) return;
      switch (e.kind) {
        case Kind::PickerSwitch:
        case Kind::CloseWindow:
        case Kind::Terminate:
          // The root closes the deck; this run opens the same robot again (the simulator's other
          // robots have other boards).
          rig.deck->shutDown();
          rig.deck.reset();
          open();
          waitOnline();
          return;
        case Kind::Online:
        case Kind::Offline:
          sim_.call("POST", "/robots/" + kRobot + "/state", {{"online", e.kind == Kind::Online}});
          return;
        case Kind::Drop:
          // The hub cuts the connection; the link reconnects on its own (its back-off on the
          // deck's clock) and the sequence goes on on the new connection.
          sim_.call("POST", "/faults/drop", {{"mode", "abort"}});
          if (!QTest::qWaitFor([&] { return !rig.deck->isConnected(); }, kPeerMs)) return;
          waitOnline();
          return;
        case Kind::Clock:
          rig.clock.advance(e.n);
          if (!rig.backs.isEmpty()) {
            rig.backs.clear();
            rig.deck.reset();
          }
          return;
        default:
          return;  // connect, errors and rebinding belong to the recording link's run
      }
    };
    for (const Event& e : events) {
      if (!admit(e, down)) continue;
      play(e);
      QTest::qWait(2);  // let the link's writes and the hub's answers through
    }
    for (const Event& e : releaseAll(down)) {
      admit(e, down);
      play(e);
    }
    // Leave: the teardown delivers the stops before the disconnect.
    rig.deck.reset();
    sio::Linger::drain();

    const QString robotPath = "/robots/" + kRobot;
    auto connections = [&] {
      QStringList sids;
      for (const QJsonValue& v : sim_.call("GET", robotPath + "/events?event=auth_quellor").toArray())
        if (!sids.contains(v["sid"].toString())) sids << v["sid"].toString();
      return sids;
    };
    if (!QTest::qWaitFor(
            [&] { return sim_.call("GET", robotPath + "/verdicts").toArray().size() >= connections().size(); },
            kPeerMs))
      return "not every connection ended";

    const QJsonObject violations = sim_.call("GET", "/violations").toObject();
    for (auto it = violations.begin(); it != violations.end(); ++it)
      if (!it.value().toArray().isEmpty())
        return "violations: " + QJsonDocument(it.value().toArray()).toJson(QJsonDocument::Compact);
    // A connection the console ended had its stops, then the brake release, delivered first. (One
    // the hub cut may leave the brake on: that is the safe side, and no console can reach it.)
    for (const QJsonValue& v : sim_.call("GET", robotPath + "/verdicts").toArray())
      if (v["by"].toString() == "console" && (v["moving"].toBool() || v["brake"].toBool()))
        return "the console left the robot moving or braked: " +
               QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
    const QJsonObject state = sim_.call("GET", robotPath).toObject()["state"].toObject();
    QStringList heldMotion;
    for (const QJsonValue& p : state["held_profiles"].toArray())
      if (p.toString().startsWith("motion.") && p.toString() != "motion.brake") heldMotion << p.toString();
    if (state["moving"].toBool() || !heldMotion.isEmpty())
      return "the robot is not stopped: " + QJsonDocument(state).toJson(QJsonDocument::Compact);

    // Opposite directions never on together on one connection.
    QHash<QString, QHash<QString, bool>> on;
    for (const QJsonValue& v : sim_.call("GET", robotPath + "/events?event=profile_command").toArray()) {
      const QJsonObject d = v["data"].toObject();
      const QString state_ = onOff(d);
      if (state_.isEmpty()) continue;
      auto& c = on[v["sid"].toString()];
      c[d["profile_id"].toString()] = state_ == "on";
      if ((c.value("motion.forward") && c.value("motion.reverse")) ||
          (c.value("motion.left") && c.value("motion.right")))
        return "opposite directions on together on " + v["sid"].toString();
    }
    return {};
  }

 private slots:
  void initTestCase() {
    QLoggingCategory::setFilterRules("pelorin.*.warning=false");
    QVERIFY2(sim_.start(), qPrintable(sim_.error()));
  }

  void holdsAgainstTheSimulator() {
    const qint64 count = envNumber("PELORIN_DECK_FLEETSIM_SEQUENCES", 6);
    const qint64 first = envNumber("PELORIN_DECK_PROPERTY_SEED", 1);
    for (qint64 seed = first; seed < first + count; ++seed) {
      const QString failure = runSequence(static_cast<quint64>(seed));
      if (failure.isEmpty()) {
        if ((seed - first + 1) % 25 == 0) qInfo("%lld sequences hold", seed - first + 1);
        continue;
      }
      QStringList lines;
      for (const Event& e : generate(static_cast<quint64>(seed), 10 + static_cast<int>(seed % 30), true))
        lines << "  " + e.text();
      QFAIL(qPrintable(QString("seed %1: %2\nsequence:\n%3").arg(seed).arg(failure, lines.join('\n'))));
    }
  }
};

QTEST_MAIN(TestDeckPropertyFleetSim)
#include "test_deckproperty_fleetsim.moc"
