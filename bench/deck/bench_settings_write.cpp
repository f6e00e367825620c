// Cost of one control-settings save through the real local store (SQLite, WAL: committed when it
// returns, put on disk by the store's worker), beside the same record's in-memory serialisation and a
// write to an in-memory store, measured in the same run. The deck sends its robot commands before
// it saves, so the save's time is how long the next input event waits.
//
//   bench_deck_settings [writes per round=500] [rounds=5] [folder=system temp folder]
#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "deck/brontalcontrolsettings.h"
#include "store/localstore.h"
#include "store/sessionstore.h"

using namespace pelorin;

namespace {

struct Figures {
  double p50;
  double p95;
  double mean;
};

// Times `op(i)` for i in [0, count) one call at a time, in microseconds.
Figures measure(int count, const std::function<void(int)>& op) {
  for (int i = 0; i < std::max(1, count / 10); ++i) op(i);  // warm-up
  std::vector<double> us;
  us.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const auto start = std::chrono::steady_clock::now();
    op(i);
    const auto end = std::chrono::steady_clock::now();
    us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  double sum = 0;
  for (double v : us) sum += v;
  std::sort(us.begin(), us.end());
  const auto at = [&](double q) { return us[static_cast<std::size_t>(q * static_cast<double>(us.size() - 1))]; };
  return {at(0.50), at(0.95), sum / static_cast<double>(us.size())};
}

// A slider move: each save differs from the last, as when the operator drags the servo angle.
deck::BrontalControlSettings record(int i) {
  deck::BrontalControlSettings s;
  s.resolution = 7;
  s.drivePower = 60;
  s.maneuverPower = 40;
  s.servoAngle = i % 181;
  s.auxState.headlight1 = true;
  s.headlight1Power = 75;
  s.speakerEnabled = true;
  s.light2Color = 3;
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void print(const char* what, const Figures& f, const Figures& reference) {
  std::printf("%-42s p50 %9.2f us  p95 %9.2f us  (p50 %.1fx, p95 %.1fx the reference)\n", what, f.p50, f.p95,
              f.p50 / reference.p50, f.p95 / reference.p95);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int writes = argc > 1 ? std::max(10, std::atoi(argv[1])) : 500;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  QTemporaryDir dir(argc > 3 ? QString::fromLocal8Bit(argv[3]) + QStringLiteral("/bench-XXXXXX") : QString());
  if (!dir.isValid()) {
    std::fprintf(stderr, "no temporary folder\n");
    return 1;
  }
  store::LocalStore local(dir.path() + QStringLiteral("/local-store.sqlite"));
  if (!local.isOpen()) {
    std::fprintf(stderr, "local store did not open\n");
    return 1;
  }
  store::SessionStore memory;
  const QString robot = QStringLiteral("unit-7");
  std::printf("%d saves per round, %d rounds; local store in %s\n", writes, rounds, qPrintable(dir.path()));

  // Rounds interleave the three so that a busy moment of the machine (other builds, the disk)
  // falls on all of them alike; medians over the rounds are the figures to quote.
  std::vector<double> refP50, refP95, sqlP50, sqlP95, memP50, memP95;
  volatile qsizetype sink = 0;
  for (int round = 1; round <= rounds; ++round) {
    const Figures reference = measure(writes, [&](int i) { sink = sink + record(i).toJsonText().size(); });
    const Figures inMemory = measure(writes, [&](int i) { deck::saveControlSettings(memory, robot, record(i)); });
    const Figures sqlite = measure(writes, [&](int i) { deck::saveControlSettings(local, robot, record(i)); });
    std::printf("round %d\n", round);
    std::printf("%-42s p50 %9.2f us  p95 %9.2f us\n", "  reference: serialise in memory", reference.p50, reference.p95);
    print("  save, in-memory store", inMemory, reference);
    print("  save, LocalStore (SQLite, on disk)", sqlite, reference);
    refP50.push_back(reference.p50), refP95.push_back(reference.p95);
    memP50.push_back(inMemory.p50), memP95.push_back(inMemory.p95);
    sqlP50.push_back(sqlite.p50), sqlP95.push_back(sqlite.p95);
  }
  const Figures ref{median(refP50), median(refP95), 0};
  std::printf("median of %d rounds\n", rounds);
  std::printf("%-42s p50 %9.2f us  p95 %9.2f us\n", "  reference: serialise in memory", ref.p50, ref.p95);
  print("  save, in-memory store", {median(memP50), median(memP95), 0}, ref);
  print("  save, LocalStore (SQLite, on disk)", {median(sqlP50), median(sqlP95), 0}, ref);
  return 0;
}
