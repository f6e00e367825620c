// Key-down to `profile_command` at the hub: the deck model takes a W press (as the key filter
// hands it over) and its real hub link sends the forward start; the fleet simulator stamps each
// arrival with CLOCK_MONOTONIC microseconds, the clock std::chrono::steady_clock reads here. The
// reference in the same run is a bare `profile_command` emitted on the same connection. Each
// press is released before the next. Two phases: idle, then with the robot's telemetry at 50 Hz
// and its JPEG stream running. Goals: p99 within 0.5 ms of the bare emit when idle; the loaded
// p99 at most 1.5x the idle one.
//
//   bench_deck_keydown [presses per phase=1000] [gap ms=4]
#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "core/clock.h"
#include "deck/deckmodel.h"
#include "deck/hubdecklink.h"
#include "fleetsim.h"
#include "profiles/profilenotifications.h"
#include "profiles/profilestorage.h"
#include "store/sessionstore.h"
#include "support/benchwait.h"

using namespace pelorin;
using bench::nowUs;
using bench::quantile;
using bench::spin;
using bench::waitFor;

namespace {

const QString kRobot = QStringLiteral("BR-0002");  // s3: JPEG frames through the hub

qint64 lastSeq(FleetSim& sim) {
  const QJsonArray all = sim.call("GET", "/robots/" + kRobot + "/events").toArray();
  return all.isEmpty() ? 0 : all.last().toObject()["seq"].toInteger();
}

// Sends `count` starts through `press` (each followed by `release`), and returns the send-call to
// hub-arrival times of the starts in microseconds.
std::vector<double> measure(FleetSim& sim, int count, int gapMs, const std::function<void()>& press,
                            const std::function<void()>& release, const QString& profile) {
  const qint64 since = lastSeq(sim);
  std::vector<qint64> sent;
  for (int i = 0; i < count; ++i) {
    const qint64 t0 = nowUs();
    press();
    sent.push_back(t0);
    spin(gapMs);
    release();
    spin(1);
  }
  std::vector<double> out;
  QJsonArray starts;
  waitFor(
      [&] {
        starts = QJsonArray();
        for (const QJsonValue& v :
             sim.call("GET", QStringLiteral("/robots/%1/events?event=profile_command&since=%2").arg(kRobot).arg(since))
                 .toArray()) {
          const QJsonObject d = v["data"].toObject();
          if (d["profile_id"].toString() == profile && d["enabled"].toBool()) starts.append(v);
        }
        return starts.size() >= count;
      },
      30000);
  if (starts.size() != count) {
    std::fprintf(stderr, "%lld of %d starts arrived\n", static_cast<long long>(starts.size()), count);
    std::exit(1);
  }
  for (int i = 0; i < count; ++i) out.push_back(double(starts[i].toObject()["mono_us"].toInteger() - sent[i]));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000;
  const int gapMs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
  FleetSim sim;
  if (!sim.start()) {
    std::fprintf(stderr, "set-up failed: %s\n", qPrintable(sim.error()));
    return 1;
  }
  core::SystemClock& clock = core::SystemClock::instance();
  store::SessionStore store;
  profiles::ProfileNotifications notifications;
  profiles::ProfileStorage storage(store, notifications);
  profiles::ControlProfileBindings bindings;
  bindings.set("motion.forward", "motion.forward");
  bindings.set("motion.reverse", "motion.reverse");
  storage.writeBindings(kRobot, bindings);
  QNetworkAccessManager network;

  deck::DeckInputs in;
  in.brontal.id = kRobot;
  in.robots = {in.brontal};
  in.hubUrl = sim.hub().toString();
  in.authToken = sim.token({{"sub", "op-mara-0001"}});
  deck::HubDeckLink* link = nullptr;
  deck::DeckModel deck(
      in, deck::DeckEnvironment{clock, store, notifications,
                                [&](const hub::HubLinkSetup& s, const deck::DeckMediaSetup& m, core::DeckLog& log) {
                                  hub::HubLinkSetup setup = s;
                                  setup.transports = {sio::TransportKind::WebSocket};
                                  auto l = std::make_unique<deck::HubDeckLink>(setup, clock, log, network, nullptr,
                                                                               deck::DeckMediaFactory{}, m);
                                  link = l.get();
                                  return std::unique_ptr<deck::DeckLink>(std::move(l));
                                }});
  deck.start();
  if (!waitFor([&] { return deck.controlsEnabled(); }, 20000)) {
    std::fprintf(stderr, "the robot did not come online\n");
    return 1;
  }
  spin(300);
  const deck::DeckKey w = deck::makeDeckKey(Qt::Key_W, 25, false);
  auto keyDown = [&] { deck.keyPress(w, deck::FocusKind::Deck); };
  auto keyUp = [&] { deck.keyRelease(w); };
  hub::HubLink& bare = link->hubLink();
  auto bareOn = [&] { bare.sendProfileCommand("motion.reverse", true, 100.0); };
  auto bareOff = [&] { bare.sendProfileCommand("motion.reverse", false); };

  std::printf("%d presses per phase, %d ms held; send call to arrival at the hub\n", count, gapMs);
  double idleP99 = 0;
  for (const bool loaded : {false, true}) {
    if (loaded) {
      sim.call("POST", "/robots/" + kRobot + "/state", {{"telemetry_rate_hz", 50}});
      spin(500);
    }
    // Interleaved halves so that drift of the machine hits both alike.
    std::vector<double> deckUs, bareUs;
    for (int half = 0; half < 2; ++half) {
      const auto d = measure(sim, count / 2, gapMs, keyDown, keyUp, "motion.forward");
      const auto b = measure(sim, count / 2, gapMs, bareOn, bareOff, "motion.reverse");
      deckUs.insert(deckUs.end(), d.begin(), d.end());
      bareUs.insert(bareUs.end(), b.begin(), b.end());
    }
    const double d50 = quantile(deckUs, 0.5), d99 = quantile(deckUs, 0.99);
    const double b50 = quantile(bareUs, 0.5), b99 = quantile(bareUs, 0.99);
    std::printf("%s: key down p50 %7.1f us  p99 %7.1f us | bare emit p50 %7.1f us  p99 %7.1f us | p99 - bare %+.1f us",
                loaded ? "50 Hz telemetry + JPEG stream" : "idle", d50, d99, b50, b99, d99 - b99);
    if (loaded) std::printf(" | p99 / idle p99 %.2fx", d99 / idleP99);
    std::printf("\n");
    if (!loaded) idleP99 = d99;
  }
  return 0;
}
