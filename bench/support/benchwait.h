// What the benchmark programs against a real peer share: a wall clock in microseconds, waiting
// on the event loop, and a quantile of a sample. Benchmarks measure real time on purpose; tests
// never use these.

#pragma once

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

namespace pelorin::bench {

inline qint64 nowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Runs the event loop for `ms` milliseconds.
inline void spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Runs the event loop until `done` or `ms` milliseconds have passed; whether `done` came.
inline bool waitFor(const std::function<bool()>& done, int ms) {
  const qint64 until = nowUs() + qint64(ms) * 1000;
  while (!done()) {
    if (nowUs() > until) return false;
    spin(5);
  }
  return true;
}

// The value at `q` (0..1) of the sorted sample, by the nearest rank below.
inline double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * double(v.size() - 1))];
}

}  // namespace pelorin::bench
