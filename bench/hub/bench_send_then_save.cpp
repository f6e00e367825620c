// The interaction path of a dragged slider: the deck sends the robot's command through the hub
// link, then saves the robot's control settings (LocalStore: SQLite, on disk when it returns).
// Measured against the fleet simulator, whose event log stamps each arrival with CLOCK_MONOTONIC
// microseconds, the clock std::chrono::steady_clock reads here:
//   - the send call and the save call on the UI thread;
//   - how long each command takes from the send call to its arrival at the hub, with the save
//     after it and, as the reference in the same run, without any save;
//   - how many commands reached the hub before their save had even finished.
// Rounds interleave the two modes; medians over the rounds are printed, per transport.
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
#include "deck/brontalcontrolsettings.h"
#include "deck/decklog.h"
#include "fleetsim.h"
#include "hub/hublink.h"
#include "store/localstore.h"

using namespace pelorin;

namespace {

const QString kRobot = QStringLiteral("BR-0001");

qint64 nowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

bool waitFor(const std::function<bool()>& done, int ms) {
  const qint64 until = nowUs() + qint64(ms) * 1000;
  while (!done()) {
    if (nowUs() > until) return false;
    spin(5);
  }
  return true;
}

struct Sample {
  double sendUs;
  double saveUs;
  double arrivalUs;  // send call to arrival at the hub
  bool beforeSaveEnded;
};

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * double(v.size() - 1))];
}

double median(std::vector<double> v) {
  return quantile(std::move(v), 0.5);
}

// The simulator's newest event number for the robot.
qint64 lastSeq(FleetSim& sim) {
  const QJsonArray all = sim.call("GET", QStringLiteral("/robots/BR-0001/events")).toArray();
  return all.isEmpty() ? 0 : all.last().toObject()["seq"].toInteger();
}

// One mode of one round: `count` servo-angle commands, each followed by a save when `save`.
std::vector<Sample> run(FleetSim& sim, hub::HubLink& link, store::LocalStore& store, int count, bool save, int gapMs,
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
    if (save) deck::saveControlSettings(store, kRobot, settings);
    const qint64 t2 = nowUs();
    sent.push_back(t0);
    saveEnded.push_back(t2);
    out.push_back({double(t1 - t0), double(t2 - t1), 0, false});
    spin(gapMs);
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
  deck::DeckLog log(clock);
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
    std::vector<double> send, saveCall, refP50, refP95, withP50, withP95, early;
    for (int round = 0; round < rounds; ++round) {
      const auto reference = run(sim, link, store, count, false, gapMs, angle);
      const auto withSave = run(sim, link, store, count, true, gapMs, angle);
      std::vector<double> a, b, s, v;
      int before = 0;
      for (const Sample& x : reference) a.push_back(x.arrivalUs);
      for (const Sample& x : withSave) {
        b.push_back(x.arrivalUs);
        s.push_back(x.sendUs);
        v.push_back(x.saveUs);
        before += x.beforeSaveEnded ? 1 : 0;
      }
      refP50.push_back(quantile(a, 0.5)), refP95.push_back(quantile(a, 0.95));
      withP50.push_back(quantile(b, 0.5)), withP95.push_back(quantile(b, 0.95));
      send.push_back(median(s)), saveCall.push_back(median(v));
      early.push_back(100.0 * before / count);
    }
    const double r50 = median(refP50), r95 = median(refP95), w50 = median(withP50), w95 = median(withP95);
    std::printf("%s\n", name);
    std::printf("  send call (p50)                                  %9.1f us\n", median(send));
    std::printf("  save call after it (p50)                         %9.1f us\n", median(saveCall));
    std::printf("  send to hub, no save (reference)    p50 %9.1f us  p95 %9.1f us\n", r50, r95);
    std::printf("  send to hub, save after the send    p50 %9.1f us  p95 %9.1f us  (p50 %.2fx, p95 %.2fx)\n", w50, w95,
                w50 / r50, w95 / r95);
    std::printf("  commands at the hub before their save had ended  %5.1f %%\n", median(early));
  }
  return 0;
}
