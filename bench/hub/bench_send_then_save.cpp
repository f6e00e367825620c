// The interaction path of a dragged slider: the deck sends the robot's command through the hub
// link, then saves the robot's control settings (LocalStore: SQLite, on disk when it returns).
// Measured against the fleet simulator, whose event log stamps each arrival with CLOCK_MONOTONIC
// microseconds, the clock std::chrono::steady_clock reads here:
//   - the send call and the save call on the UI thread;
//   - how long each command takes from the send call to its arrival at the hub: with the save
//     right after the send call, with the save on the event loop's next pass, and, as the
//     reference in the same run, without any save;
//   - how many commands reached the hub before their save had ended.
// Rounds interleave the three modes; medians over the rounds are printed, per transport.
//
//   bench_hub_send_then_save [commands per round=200] [rounds=3] [gap ms=5]
#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/clock.h"
#include "core/decklog.h"
#include "deck/brontalcontrolsettings.h"
#include "fleetsim.h"
#include "hub/hublink.h"
#include "store/localstore.h"
#include "support/benchwait.h"

using namespace pelorin;
using bench::nowUs;
using bench::quantile;
using bench::spin;
using bench::waitFor;

namespace {

const QString kRobot = QStringLiteral("BR-0001");

struct Sample {
  double sendUs;
  double saveUs;
  double arrivalUs;  // send call to arrival at the hub
  bool beforeSaveEnded;
};

double median(std::vector<double> v) {
  return quantile(std::move(v), 0.5);
}

// The simulator's newest event number for the robot.
qint64 lastSeq(FleetSim& sim) {
  const QJsonArray all = sim.call("GET", QStringLiteral("/robots/BR-0001/events")).toArray();
  return all.isEmpty() ? 0 : all.last().toObject()["seq"].toInteger();
}

enum class Save { None, Now, NextPass };

// One mode of one round: `count` servo-angle commands, each followed by a save (`Now`: right
// after the send call; `NextPass`: on the event loop's next pass, once the link's transport has
// had its turn).
std::vector<Sample> run(FleetSim& sim, hub::HubLink& link, store::LocalStore& store, int count, Save save, int gapMs,
                        int& angle) {
  const qint64 since = lastSeq(sim);
  std::vector<qint64> sent, saveEnded;
  std::vector<Sample> out;
  for (int i = 0; i < count; ++i) {
    angle = (angle + 1) % 181;
    deck::BrontalControlSettings settings;
    settings.servoAngle = angle;
    const qint64 t0 = nowUs();
    if (!link.sendProfileCommand(QStringLiteral("servo.angle"), true, double(angle))) std::abort();
    const qint64 t1 = nowUs();
    if (save == Save::Now) deck::saveControlSettings(store, kRobot, settings);
    qint64 t2 = nowUs();
    sent.push_back(t0);
    out.push_back({double(t1 - t0), double(t2 - t1), 0, false});
    if (save == Save::NextPass) {
      QTimer::singleShot(0, [&, settings] {
        const qint64 start = nowUs();
        deck::saveControlSettings(store, kRobot, settings);
        t2 = nowUs();
        out.back().saveUs = double(t2 - start);
      });
    }
    spin(gapMs);
    saveEnded.push_back(t2);
  }
  QJsonArray arrived;
  waitFor(
      [&] {
        arrived = sim.call("GET", QStringLiteral("/robots/BR-0001/events?event=profile_command&since=%1").arg(since))
                      .toArray();
        return arrived.size() >= count;
      },
      20000);
  if (arrived.size() != count) {
    std::fprintf(stderr, "%lld of %d commands arrived\n", static_cast<long long>(arrived.size()), count);
    std::exit(1);
  }
  for (int i = 0; i < count; ++i) {
    const qint64 at = arrived[i].toObject()["mono_us"].toInteger();
    out[i].arrivalUs = double(at - sent[i]);
    out[i].beforeSaveEnded = at < saveEnded[i];
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const int gapMs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  QTemporaryDir dir;
  store::LocalStore store(dir.path() + QStringLiteral("/local-store.sqlite"));
  FleetSim sim;
  if (!store.isOpen() || !sim.start()) {
    std::fprintf(stderr, "set-up failed: %s\n", qPrintable(sim.error()));
    return 1;
  }
  std::printf("%d commands per mode and round, %d rounds, %d ms between commands; medians over the rounds\n", count,
              rounds, gapMs);
  core::SystemClock& clock = core::SystemClock::instance();
  core::DeckLog log(clock);
  QNetworkAccessManager network;

  for (const auto transport : {sio::TransportKind::WebSocket, sio::TransportKind::Polling}) {
    const char* name = transport == sio::TransportKind::WebSocket ? "websocket" : "polling";
    hub::HubLinkSetup setup;
    setup.robotId = kRobot;
    setup.hubUrl = sim.hub().toString();
    setup.accessToken = sim.token({{"sub", "op-mara-0001"}});
    setup.transports = {transport};
    setup.mediaPath = true;
    hub::HubLink link(setup, clock, log, network);
    link.open();
    if (!waitFor([&] { return link.isRobotOnline(); }, 20000)) {
      std::fprintf(stderr, "the robot did not come online over %s\n", name);
      return 1;
    }
    spin(300);
    int angle = 0;
    struct Mode {
      Save save;
      const char* label;
      std::vector<double> send, saveCall, p50, p95, early;
    };
    Mode modes[] = {{Save::None, "no save (reference)", {}, {}, {}, {}, {}},
                    {Save::Now, "save right after the send", {}, {}, {}, {}, {}},
                    {Save::NextPass, "save on the next pass", {}, {}, {}, {}, {}}};
    for (int round = 0; round < rounds; ++round) {
      for (Mode& m : modes) {
        const auto samples = run(sim, link, store, count, m.save, gapMs, angle);
        std::vector<double> arrival, sendCall, saveCall;
        int before = 0;
        for (const Sample& x : samples) {
          arrival.push_back(x.arrivalUs);
          sendCall.push_back(x.sendUs);
          saveCall.push_back(x.saveUs);
          before += x.beforeSaveEnded ? 1 : 0;
        }
        m.p50.push_back(quantile(arrival, 0.5)), m.p95.push_back(quantile(arrival, 0.95));
        m.send.push_back(median(sendCall)), m.saveCall.push_back(median(saveCall));
        m.early.push_back(100.0 * before / count);
      }
    }
    const double r50 = median(modes[0].p50), r95 = median(modes[0].p95);
    std::printf("%s: send call, save call, send call to arrival at the hub (ratio to the reference)\n", name);
    for (const Mode& m : modes) {
      std::printf("  %-26s send %6.1f us  save %7.1f us  arrival p50 %7.1f us  p95 %7.1f us  (%.2fx, %.2fx)", m.label,
                  median(m.send), median(m.saveCall), median(m.p50), median(m.p95), median(m.p50) / r50,
                  median(m.p95) / r95);
      if (m.save != Save::None) std::printf("  arrived before the save ended: %.0f %%", median(m.early));
      std::printf("\n");
    }
  }
  return 0;
}
