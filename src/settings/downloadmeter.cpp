/*
 * Adds up the bytes a caller reports and derives a rate, a remaining time and a display text from
 * timed samples. start() has to come first to set the total and the zero sample; speed() then
 * measures from the oldest sample kept, and secondsLeft() and text() build on it.
 */
#include "settings/downloadmeter.h"

#include <QLocale>

#include <cmath>

namespace pelorin::settings {

namespace {
constexpr double kBytesPerMegabyte = 1'000'000.0;
}

void DownloadMeter::start(std::optional<std::int64_t> total, std::int64_t nowMs) {
  reset();
  total_ = total;
  samples_.push_back({nowMs, 0});
}

// Takes an increment, not a running total. The front sample goes only once the second is at least
// a window old: with samples at 0, 1000, 3500 and now 4200, the limit is 1200, so 0 is dropped and
// 1000 stays.
void DownloadMeter::add(std::int64_t bytes, std::int64_t nowMs) {
  received_ += bytes;
  // One sample per millisecond at most; the window's oldest sample stays for the rate.
  if (!samples_.empty() && samples_.back().atMs == nowMs)
    samples_.back().received = received_;
  else
    samples_.push_back({nowMs, received_});
  while (samples_.size() > 2 && samples_[1].atMs <= nowMs - kWindowMs) samples_.pop_front();
}

std::optional<double> DownloadMeter::speed(std::int64_t nowMs) const {
  if (samples_.size() < 2) return std::nullopt;
  const Sample& first = samples_.front();
  const std::int64_t span = nowMs - first.atMs;
  // A transfer quiet for a whole window has no current speed.
  if (span <= 0 || nowMs - samples_.back().atMs >= kWindowMs) return std::nullopt;
  return double(received_ - first.received) * 1000.0 / double(span);
}

std::optional<std::int64_t> DownloadMeter::secondsLeft(std::int64_t nowMs) const {
  const auto rate = speed(nowMs);
  if (!total_ || !rate || *rate <= 0) return std::nullopt;
  // Receiving more than the announced total counts as nothing left, not as a negative time.
  const std::int64_t left = std::max<std::int64_t>(0, *total_ - received_);
  // Rounded up: 5 MB at 2 MB/s is 2.5 s and gives 3.
  return std::int64_t(std::ceil(double(left) / *rate));
}

QString DownloadMeter::megabytes(std::int64_t bytes) {
  return QLocale::c().toString(double(bytes) / kBytesPerMegabyte, 'f', 1);
}

QString DownloadMeter::duration(std::int64_t seconds) {
  if (seconds < 60) return QStringLiteral("%1 s").arg(seconds);
  if (seconds < 3600) return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
  return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0'));
}

QString DownloadMeter::text(std::int64_t nowMs) const {
  QString out = total_ ? QStringLiteral("%1 of %2 MB").arg(megabytes(received_), megabytes(*total_))
                       : QStringLiteral("%1 MB").arg(megabytes(received_));
  if (const auto rate = speed(nowMs)) {
    out += QStringLiteral(" \u00b7 %1 MB/s").arg(megabytes(std::int64_t(*rate)));
    if (const auto left = secondsLeft(nowMs)) out += QStringLiteral(" \u00b7 %1 left").arg(duration(*left));
  }
  return out;
}

}  // namespace pelorin::settings
