/*
 * Turns raw link measurements into checked, formatted figures and one warning state. Each input
 * method stores readings through set() and then calls update(), which drops outdated ones,
 * compares the rest with limitOf() and moves the warning on. Stream counters come as running
 * totals, so mediaCounters() keeps a snapshot in last_ and works out rates from the difference.
 * cells() and summary() only read this state, so they are as fresh as the last update().
 */
#include "deck/linkfigures.h"

#include <QStringList>

#include <cmath>

#include "deck/linkquality.h"

namespace pelorin::deck {

namespace {

constexpr double kRoundTripLimitMs = 300;
constexpr double kLossLimitPct = 5;
constexpr double kFrameAgeLimitMs = 500;

// NaN has to be caught here: it compares false with any limit, so isOver() would pass it as a good
// figure.
bool usable(double v) {
  return std::isfinite(v) && v >= 0;
}

// The unit is chosen before rounding: 850 gives "850 MS", 1500 gives "1.5 S" and 12000 gives "12
// S", while 9999 still takes the one-decimal branch and gives "10.0 S".
QString milliseconds(double ms) {
  if (ms >= 10000) return QString::number(ms / 1000, 'f', 0) + QStringLiteral(" S");
  if (ms >= 1000) return QString::number(ms / 1000, 'f', 1) + QStringLiteral(" S");
  return QString::number(ms, 'f', 0) + QStringLiteral(" MS");
}

QString formatted(LinkFigure figure, double v) {
  switch (figure) {
    case LinkFigure::VideoLoss:
      return QString::number(v, 'f', v < 10 ? 1 : 0) + QStringLiteral(" %");
    case LinkFigure::Bitrate:
      return v >= 1000 ? QString::number(v / 1000, 'f', 2) + QStringLiteral(" MBIT/S")
                       : QString::number(v, 'f', 0) + QStringLiteral(" KBIT/S");
    case LinkFigure::FrameRate:
      return QString::number(v, 'f', 0);
    default:
      return milliseconds(v);
  }
}

const char* labelOf(LinkFigure figure) {
  switch (figure) {
    case LinkFigure::HubRoundTrip:
      return "HUB";
    case LinkFigure::VideoRoundTrip:
      return "VIDEO RTT";
    case LinkFigure::VideoLoss:
      return "LOSS";
    case LinkFigure::Bitrate:
      return "RX";
    case LinkFigure::FrameRate:
      return "FPS";
    case LinkFigure::FrameAge:
      return "FRAME AGE";
    case LinkFigure::TelemetryAge:
      return "TLM AGE";
  }
  return "";
}

}  // namespace

LinkFigures::Needs LinkFigures::needsOf(const QString& profile) {
  // A frame rate below which driving by the picture gets hard, and a bitrate below which the
  // stream is starved at that size. The bitrate is only a floor: an encoder spends little on a
  // still scene, so a healthy link can run far below any nominal rate (the simulator's 720p30
  // pattern runs at about 280 kbit/s); a cap shows as frames that no longer come.
  if (profile == QLatin1String("544p25")) return {100, 18};
  if (profile == QLatin1String("720p30")) return {150, 22};
  if (profile == QLatin1String("1080p30")) return {250, 22};
  return {};
}

void LinkFigures::setProfileNeeds(std::optional<double> kbps, std::optional<double> fps) {
  neededKbps_ = kbps;
  neededFps_ = fps;
}

LinkFigures::Limit LinkFigures::limitOf(LinkFigure figure) const {
  switch (figure) {
    case LinkFigure::HubRoundTrip:
    case LinkFigure::VideoRoundTrip:
      return {kRoundTripLimitMs, false};
    case LinkFigure::VideoLoss:
      return {kLossLimitPct, false};
    case LinkFigure::Bitrate:
      return {neededKbps_.value_or(0), true};
    case LinkFigure::FrameRate:
      return {neededFps_.value_or(0), true};
    case LinkFigure::FrameAge:
      return {kFrameAgeLimitMs, false};
    case LinkFigure::TelemetryAge:
      return {double(LinkQuality::kStaleMs), false};
  }
  return {};
}

void LinkFigures::set(LinkFigure figure, std::optional<double> value, std::int64_t nowMs) {
  Reading& r = readings_[std::size_t(figure)];
  // An unusable value turns the figure unknown; the earlier reading does not stand.
  r.value = value && usable(*value) ? value : std::nullopt;
  r.atMs = nowMs;
}

void LinkFigures::hubRoundTrip(double ms, std::int64_t nowMs) {
  set(LinkFigure::HubRoundTrip, ms, nowMs);
  update(nowMs);
}

void LinkFigures::telemetryAge(std::optional<std::int64_t> ageMs, std::int64_t nowMs) {
  set(LinkFigure::TelemetryAge, ageMs ? std::optional<double>(double(*ageMs)) : std::nullopt, nowMs);
  update(nowMs);
}

void LinkFigures::mediaCounters(const MediaCounters& c) {
  const std::int64_t now = c.atMs;
  // A snapshot without these two keeps their earlier readings, until update() finds them older
  // than kFreshMs.
  if (c.roundTripMs) set(LinkFigure::VideoRoundTrip, c.roundTripMs, now);
  if (c.frameAgeMs) set(LinkFigure::FrameAge, c.frameAgeMs, now);
  // Rates need an earlier snapshot and a later time, which also keeps `seconds` above 0.
  if (last_ && c.atMs > last_->atMs) {
    const double seconds = double(c.atMs - last_->atMs) / 1000.0;
    // A delta of two counters both present and not gone backwards, else nothing.
    auto delta = [](const std::optional<std::int64_t>& after, const std::optional<std::int64_t>& before) {
      return after && before && *after >= *before ? std::optional<double>(double(*after - *before)) : std::nullopt;
    };
    // For snapshots 1000 ms apart, 98 more packets received and 2 more lost give 100 * 2 / 100 = 2
    // % loss, 262500 more bytes give 262500 * 8 / 1000 / 1 = 2100 kbit/s, and 30 more frames give
    // 30 fps.
    const auto received = delta(c.packetsReceived, last_->packetsReceived);
    const auto lost = delta(c.packetsLost, last_->packetsLost);
    const auto bytes = delta(c.bytesReceived, last_->bytesReceived);
    const auto frames = delta(c.framesDecoded, last_->framesDecoded);
    // Without packets in the interval there is no ratio to take, so the loss keeps its earlier
    // reading, while an unchanged byte counter sets the bitrate to 0.
    if (received && lost && *received + *lost > 0) set(LinkFigure::VideoLoss, 100 * *lost / (*received + *lost), now);
    if (bytes) set(LinkFigure::Bitrate, *bytes * 8 / 1000 / seconds, now);
    if (frames) set(LinkFigure::FrameRate, *frames / seconds, now);
  }
  // A newer snapshot becomes the baseline even if its counters went backwards, so the rates can
  // return with the next one.
  if (!last_ || c.atMs > last_->atMs) last_ = c;
  update(now);
}

void LinkFigures::reset(std::int64_t nowMs) {
  readings_ = {};
  // Without a baseline, the first counters after a reset are not measured against the old stream's
  // totals.
  last_.reset();
  update(nowMs);
}

void LinkFigures::update(std::int64_t nowMs) {
  for (Reading& r : readings_) {
    if (r.value && nowMs - r.atMs > kFreshMs) r.value.reset();
  }
  bool anyOver = false;
  for (int i = 0; i < kLinkFigureCount; ++i) anyOver = anyOver || isOver(LinkFigure(i));
  if (anyOver) {
    withinSinceMs_.reset();
    if (!warning_) {
      warning_ = true;
      if (log_) log_(QStringLiteral("LINK // WARNING // ") + summary());
    }
    return;
  }
  if (!warning_) return;
  // The hold counts from the first update() with nothing over. If that is at 12000, the warning
  // ends at the first call from 15000 on; a figure over its limit at 14000 clears the start, and
  // the full hold begins again.
  if (!withinSinceMs_) withinSinceMs_ = nowMs;
  if (nowMs - *withinSinceMs_ >= kWarningHoldMs) {
    warning_ = false;
    withinSinceMs_.reset();
    if (log_) log_(QStringLiteral("LINK // WARNING OVER // ") + summary());
  }
}

std::optional<double> LinkFigures::value(LinkFigure figure) const {
  return readings_[std::size_t(figure)].value;
}

bool LinkFigures::isOver(LinkFigure figure) const {
  const auto v = value(figure);
  if (!v) return false;
  const Limit limit = limitOf(figure);
  // The unrounded value is compared, and strictly: with a need of 22 fps, 22 is within, but 21.6
  // is over its limit though its cell reads "22".
  if (limit.lowIsBad) return limit.value > 0 && *v < limit.value;
  return *v > limit.value;
}

QList<LinkFigures::Cell> LinkFigures::cells() const {
  QList<Cell> out;
  // The index serves as enum value and as slot in readings_, so kLinkFigureCount must match the
  // enumerators, which run from 0 without gaps.
  for (int i = 0; i < kLinkFigureCount; ++i) {
    const auto figure = LinkFigure(i);
    const auto v = value(figure);
    out.append({figure, QString::fromLatin1(labelOf(figure)), v ? formatted(figure, *v) : QStringLiteral("--"),
                isOver(figure)});
  }
  return out;
}

QString LinkFigures::summary() const {
  QStringList parts;
  for (const Cell& c : cells()) {
    QString part = c.label + ' ' + c.value;
    if (c.figure == LinkFigure::FrameRate) part = c.value + QStringLiteral(" FPS");
    if (c.over) part += QStringLiteral(" (OVER LIMIT)");
    parts << part;
  }
  return parts.join(QStringLiteral(" · "));
}

}  // namespace pelorin::deck
