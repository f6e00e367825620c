#pragma once

#include <QString>

#include <cstdint>
#include <deque>
#include <optional>

namespace pelorin::settings {

// What the operator sees of a download beside the bar: megabytes received (of the total when
// it is known), the speed over the last few seconds and, with a total, the time left. Times
// are the caller's clock in milliseconds.
class DownloadMeter {
 public:
  static constexpr std::int64_t kWindowMs = 3000;

  void start(std::optional<std::int64_t> total, std::int64_t nowMs);
  void add(std::int64_t bytes, std::int64_t nowMs);
  void reset() { *this = DownloadMeter(); }

  std::int64_t received() const { return received_; }
  std::optional<std::int64_t> total() const { return total_; }
  // Bytes per second over the window; nothing before a second sample or after a long pause.
  std::optional<double> speed(std::int64_t nowMs) const;
  // Whole seconds left at the current speed; nothing without a total or a speed.
  std::optional<std::int64_t> secondsLeft(std::int64_t nowMs) const;
  // "12.4 of 104.9 MB · 8.2 MB/s · 11 s left", "12.4 MB · 8.2 MB/s" without a total.
  QString text(std::int64_t nowMs) const;

  static QString megabytes(std::int64_t bytes);   // "12.4"
  static QString duration(std::int64_t seconds);  // "11 s", "3 min 05 s", "1 h 02 min"

 private:
  struct Sample {
    std::int64_t atMs;
    std::int64_t received;
  };
  std::optional<std::int64_t> total_;
  std::int64_t received_ = 0;
  std::deque<Sample> samples_;
};

}  // namespace pelorin::settings
