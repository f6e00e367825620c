// The gamepad path beside the key path, against the fleet simulator, in one run:
// - pad deflection to `profile_command` at the hub: a virtual SDL pad's stick is moved, the driver
//   hands the reading to the drive source, the deck model and its real hub link send the forward
//   start; interleaved with W key presses (as the key filter hands them over) on the same
//   connection. Goal: pad p99 <= key p99 + 1 ms.
//   A virtual pad has no device node: setting its values pumps SDL at once, which is what a real
//   pad's node does through the driver's socket notifier. A third path stands in for that wake:
//   a byte written to a FIFO watched by the driver's DeviceWake, whose wake sets the stick (what
//   SDL would read from the node). The kernel's evdev node itself is not measured (this machine
//   has no input devices and no uinput).
// - unplug to stops: the pad is unplugged while it drives; the time to the forward stop's arrival.
//   Goal: p99 <= 20 ms.
// - the driver's CPU: the process's CPU time while the deck sits idle with no pad, then with a pad
//   attached and at rest. Goal: at most +0.5 % of a core.
// The simulator stamps arrivals with CLOCK_MONOTONIC microseconds, which steady_clock reads here.
//
//   bench_deck_gamepad [presses per path=400] [unplugs=30] [idle seconds=10]
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "core/clock.h"
#include "deck/deckmodel.h"
#include "deck/gamepad/devicewake.h"
#include "deck/gamepad/gamepaddrive.h"
#include "deck/gamepad/sdlgamepads.h"
#include "deck/hubdecklink.h"
#include "fleetsim.h"
#include "profiles/profilenotifications.h"
#include "profiles/profilestorage.h"
#include "store/sessionstore.h"
#include "support/benchwait.h"
#include "virtualpad.h"

using namespace pelorin;
using bench::nowUs;
using bench::quantile;
using bench::spin;
using bench::waitFor;

namespace {

const QString kRobot = QStringLiteral("BR-0002");

qint64 lastSeq(FleetSim& sim) {
  const QJsonArray all = sim.call("GET", "/robots/" + kRobot + "/events").toArray();
  return all.isEmpty() ? 0 : all.last().toObject()["seq"].toInteger();
}

// The arrival stamps of `count` forward commands (`enabled` as given) after `since`.
std::vector<qint64> arrivals(FleetSim& sim, qint64 since, int count, bool enabled) {
  QJsonArray hits;
  waitFor(
      [&] {
        hits = QJsonArray();
        for (const QJsonValue& v :
             sim.call("GET", QStringLiteral("/robots/%1/events?event=profile_command&since=%2").arg(kRobot).arg(since))
                 .toArray()) {
          const QJsonObject d = v["data"].toObject();
          if (d["profile_id"].toString() == "motion.forward" && d["enabled"].toBool() == enabled) hits.append(v);
        }
        return hits.size() >= count;
      },
      30000);
  if (hits.size() != count) {
    std::fprintf(stderr, "%lld of %d commands arrived\n", static_cast<long long>(hits.size()), count);
    std::exit(1);
  }
  std::vector<qint64> out;
  for (const QJsonValue& v : hits) out.push_back(v["mono_us"].toInteger());
  return out;
}

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The share of one core the process used over `seconds` of an idle event loop.
double idleCpu(int seconds) {
  const double c0 = cpuSeconds();
  const qint64 t0 = nowUs();
  spin(seconds * 1000);
  return (cpuSeconds() - c0) / (double(nowUs() - t0) / 1e6) * 100.0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int presses = argc > 1 ? std::max(10, std::atoi(argv[1])) : 400;
  const int unplugs = argc > 2 ? std::max(3, std::atoi(argv[2])) : 30;
  const int idleSeconds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10;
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
  storage.writeBindings(kRobot, bindings);
  QNetworkAccessManager network;

  deck::DeckInputs in;
  in.brontal.id = kRobot;
  in.robots = {in.brontal};
  in.hubUrl = sim.hub().toString();
  in.authToken = sim.token({{"sub", "op-mara-0001"}});
  deck::DeckModel deck(
      in, deck::DeckEnvironment{clock, store, notifications,
                                [&](const hub::HubLinkSetup& s, const deck::DeckMediaSetup& m, core::DeckLog& log) {
                                  hub::HubLinkSetup setup = s;
                                  setup.transports = {sio::TransportKind::WebSocket};
                                  return std::unique_ptr<deck::DeckLink>(std::make_unique<deck::HubDeckLink>(
                                      setup, clock, log, network, nullptr, deck::DeckMediaFactory{}, m));
                                }});
  deck::gamepad::SdlGamepads pads(clock);
  if (!pads.available()) {
    std::fprintf(stderr, "SDL: %s\n", qPrintable(pads.error()));
    return 1;
  }
  deck::gamepad::GamepadDrive drive;
  deck.start();
  deck.addInputSource(&drive);
  deck::gamepad::connectGamepad(pads, drive);
  if (!waitFor([&] { return deck.controlsEnabled(); }, 20000)) {
    std::fprintf(stderr, "the robot did not come online\n");
    return 1;
  }

  // CPU first: the deck idle without a pad, then with one attached and at rest.
  spin(500);
  const double cpuWithout = idleCpu(idleSeconds);
  auto pad = std::make_unique<padfake::VirtualPad>();
  auto settled = [&] { return pads.driving().has_value() && drive.armed(); };
  if (!waitFor(settled, 5000)) {
    std::fprintf(stderr, "the virtual pad never drove\n");
    return 1;
  }
  const double cpuWith = idleCpu(idleSeconds);
  std::printf(
      "idle CPU: without a pad %.2f %% of a core, with a pad at rest %.2f %% (%+.2f points; pump period %d ms)\n",
      cpuWithout, cpuWith, cpuWith - cpuWithout, pads.pumpPeriodMs());

  // The node wake's stand-in: a FIFO watched by DeviceWake; its wake sets the stick.
  QTemporaryDir fifoDir;
  const QByteArray fifo = fifoDir.filePath("event0").toLocal8Bit();
  if (::mkfifo(fifo.constData(), 0600) != 0) {
    std::fprintf(stderr, "no FIFO\n");
    return 1;
  }
  deck::gamepad::DeviceWake node(QString::fromLocal8Bit(fifo));
  const int nodeWriter = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
  if (!node.watching() || nodeWriter < 0) {
    std::fprintf(stderr, "the FIFO is not watched\n");
    return 1;
  }
  int nodeValue = 0;
  QObject::connect(&node, &deck::gamepad::DeviceWake::readable, [&] { pad->axis("lefty", nodeValue); });
  auto viaNode = [&](int value) {
    nodeValue = value;
    if (::write(nodeWriter, "e", 1) != 1) std::exit(1);
  };

  // Pad, node wake and key, interleaved in blocks; each start is let go before the next.
  enum Path { Pad, Node, Key };
  const deck::DeckKey w = deck::makeDeckKey(Qt::Key_W, 25, false);
  std::vector<double> us[3];
  for (int block = 0; block < 4; ++block) {
    for (const Path path : {Pad, Node, Key}) {
      const qint64 since = lastSeq(sim);
      std::vector<qint64> sent;
      for (int i = 0; i < presses / 4; ++i) {
        sent.push_back(nowUs());
        if (path == Pad)
          pad->axis("lefty", -30000);
        else if (path == Node)
          viaNode(-30000);
        else
          deck.keyPress(w, deck::FocusKind::Deck);
        spin(8);
        if (path == Pad)
          pad->axis("lefty", 0);
        else if (path == Node)
          viaNode(0);
        else
          deck.keyRelease(w);
        spin(7 + i % 5);
      }
      const auto at = arrivals(sim, since, static_cast<int>(sent.size()), true);
      for (size_t i = 0; i < sent.size(); ++i) us[path].push_back(double(at[i] - sent[i]));
    }
  }
  ::close(nodeWriter);
  const double k99 = quantile(us[Key], 0.99);
  std::printf(
      "pad: SDL virtual pad (no device node: setting a value pumps SDL at once, as a real pad's node wake "
      "does); node: a FIFO watched by DeviceWake standing in for the node (no input devices here)\n");
  for (const auto& [path, name] : {std::pair{Pad, "pad "}, std::pair{Node, "node"}, std::pair{Key, "key "}}) {
    const double p50 = quantile(us[path], 0.5), p99 = quantile(us[path], 0.99);
    std::printf("start at the hub: %s p50 %7.1f us p99 %7.1f us | p99 - key %+.2f ms\n", name, p50, p99,
                (p99 - k99) / 1000.0);
  }

  // Unplug while driving -> the stop.
  std::vector<double> stopUs;
  for (int i = 0; i < unplugs; ++i) {
    if (!pad) pad = std::make_unique<padfake::VirtualPad>();
    if (!waitFor(settled, 5000)) {
      std::fprintf(stderr, "the virtual pad never drove\n");
      return 1;
    }
    const qint64 since = lastSeq(sim);
    pad->axis("lefty", -30000);
    arrivals(sim, since, 1, true);
    const qint64 since2 = lastSeq(sim);
    const qint64 t0 = nowUs();
    pad.reset();
    stopUs.push_back(double(arrivals(sim, since2, 1, false).front() - t0));
  }
  std::printf("unplug to the stop at the hub: p50 %7.1f us p99 %7.1f us (%d unplugs)\n", quantile(stopUs, 0.5),
              quantile(stopUs, 0.99), unplugs);
  return 0;
}
