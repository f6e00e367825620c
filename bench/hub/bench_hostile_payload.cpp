// A hostile hub against the controls: while the fleet simulator sends a payload meant to freeze the
// console (a hardware profile list of 100 000 entries; one video frame as a byte-value array of
// 22 million values, about 80 MB of text; the same form at 2 million values, within the transport
// cap but over the frame cap), this thread sends a stop every 10 ms and ticks every 1 ms.
// Printed per payload, beside a run without any payload in the same process:
//   - stop latency: from the moment the stop was due (its timer's schedule, so a stall counts) to
//     its arrival at the hub (the simulator's CLOCK_MONOTONIC stamp), p50 / p99 / max;
//   - stops not sent because the link was down (the 80 MB frame ends the connection);
//   - the longest gap between two 1 ms ticks (a UI stall), and the resident memory before/after.
//
//   bench_hub_hostile_payload [seconds per payload=4]
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/clock.h"
#include "core/decklog.h"
#include "fleetsim.h"
#include "hub/hublink.h"
#include "hub/profileintake.h"
#include "profiles/profilenotifications.h"
#include "profiles/profilestorage.h"
#include "store/sessionstore.h"
#include "support/benchwait.h"

using namespace pelorin;
using bench::nowUs;
using bench::quantile;

namespace {

const QString kRobot = QStringLiteral("BR-0002");

double rssMb() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
  return -1;
}

struct Figures {
  std::vector<double> latencyMs;
  int unsent = 0;
  double maxGapMs = 0;
  double rssBefore = 0, rssAfter = 0;
};

Figures run(FleetSim& sim, hub::HubLink& link, const QJsonObject& fault, int seconds, int& counter) {
  Figures f;
  f.rssBefore = rssMb();
  const QString prefix = QStringLiteral("bench.stop.%1.").arg(counter++);
  std::vector<std::pair<QString, qint64>> sent;  // id, due (µs)
  qint64 lastTick = nowUs();
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = nowUs();
    f.maxGapMs = std::max(f.maxGapMs, double(now - lastTick) / 1000.0);
    lastTick = now;
  });
  qint64 due = nowUs() + 10'000;
  int n = 0;
  QTimer stops;
  stops.setTimerType(Qt::PreciseTimer);
  QObject::connect(&stops, &QTimer::timeout, [&] {
    while (nowUs() >= due) {
      const QString id = prefix + QString::number(n++);
      if (link.sendProfileCommand(id, false))
        sent.emplace_back(id, due);
      else
        ++f.unsent;
      due += 10'000;
    }
  });
  tick.start(1);
  stops.start(2);
  if (!fault.isEmpty()) sim.call("POST", "/faults/hostile", fault);
  bench::spin(seconds * 1000);
  tick.stop();
  stops.stop();
  bench::spin(500);  // the last stops reach the hub
  QHash<QString, qint64> arrived;
  for (const QJsonValue& e : sim.call("GET", "/robots/" + kRobot + "/events?event=profile_command").toArray()) {
    const QString id = e["data"]["profile_id"].toString();
    if (id.startsWith(prefix)) arrived.insert(id, e["mono_us"].toInteger());
  }
  for (const auto& [id, dueUs] : sent) {
    if (arrived.contains(id))
      f.latencyMs.push_back(double(arrived.value(id) - dueUs) / 1000.0);
    else
      ++f.unsent;  // went into a connection that ended
  }
  f.rssAfter = rssMb();
  return f;
}

void print(const char* name, const Figures& f, double baseP99) {
  if (f.latencyMs.empty()) {
    std::printf("%-34s no stop arrived\n", name);
    return;
  }
  const double p99 = quantile(f.latencyMs, 0.99);
  std::printf(
      "%-34s stops %4zu  p50 %6.2f ms  p99 %7.2f ms (x%5.1f)  max %7.2f ms  unsent %3d  "
      "max stall %7.2f ms  RSS %6.1f -> %6.1f MB\n",
      name, f.latencyMs.size(), quantile(f.latencyMs, 0.5), p99, baseP99 > 0 ? p99 / baseP99 : 0.0,
      f.latencyMs.empty() ? 0.0 : *std::max_element(f.latencyMs.begin(), f.latencyMs.end()), f.unsent, f.maxGapMs,
      f.rssBefore, f.rssAfter);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
  FleetSim sim;
  if (!sim.start()) {
    std::fprintf(stderr, "fleetsim: %s\n", qPrintable(sim.error()));
    return 1;
  }
  core::DeckLog log(core::SystemClock::instance());
  QNetworkAccessManager network;
  store::SessionStore store;
  profiles::ProfileNotifications notifications;
  profiles::ProfileStorage storage(store, notifications);
  hub::ProfileIntake intake(kRobot, store, storage, log, network, {sim.accountApi(), sim.city()});
  hub::HubLinkSetup s;
  s.robotId = kRobot;
  s.hubUrl = sim.hub().toString();
  s.accessToken = sim.token({{"sub", "op-mara-0001"}});
  s.transports = {sio::TransportKind::WebSocket};
  s.standby = true;  // no camera stream: the payload is the only large thing in flight
  hub::HubLink link(s, core::SystemClock::instance(), log, network, &intake);
  link.open();
  if (!bench::waitFor([&] { return link.isRobotOnline(); }, 30000)) {
    std::fprintf(stderr, "robot not online\n");
    return 1;
  }
  int counter = 0;
  const Figures base = run(sim, link, {}, seconds, counter);
  const double baseP99 = quantile(base.latencyMs, 0.99);
  print("no payload (reference)", base, baseP99);
  struct Case {
    const char* name;
    QJsonObject fault;
  };
  const Case cases[] = {
      {"profiles x100000 (7.9 MB)", {{"payload", "profiles"}, {"count", 100000}, {"robot_id", kRobot}}},
      {"frame as byte array, 80 MB", {{"payload", "frame_array"}, {"bytes", 22'000'000}, {"robot_id", kRobot}}},
      {"frame as byte array, 7 MB", {{"payload", "frame_array"}, {"bytes", 2'000'000}, {"robot_id", kRobot}}},
  };
  for (const Case& c : cases) {
    bench::waitFor([&] { return link.isRobotOnline(); }, 30000);
    print(c.name, run(sim, link, c.fault, seconds, counter), baseP99);
  }
  std::printf("stored profiles: %lld\n", qlonglong(storage.readActiveProfiles(kRobot).value.size()));
  return 0;
}
