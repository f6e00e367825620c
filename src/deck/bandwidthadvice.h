#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace pelorin::deck {

// Whether the video's received bitrate or frame rate has stayed below what the chosen profile
// needs (LinkFigures::needsOf) for kHoldMs, and if so the next lower profile the robot offers:
// the deck suggests it, and switches to it by itself only when the operator opted in. A figure that
// is unknown neither starts nor ends a low spell; a change of profile starts afresh, so that the
// new profile is judged on its own.
class BandwidthAdvice {
 public:
  static constexpr std::int64_t kHoldMs = 4000;

  // One reading at `nowMs`: the profile in use, the ones the robot offers, the figures.
  void update(const QString& profile, const QStringList& offered, std::optional<double> kbps, std::optional<double> fps,
              std::int64_t nowMs);
  void reset();
  // The lower profile to suggest, or nothing.
  std::optional<QString> suggestion() const { return suggestion_; }

 private:
  QString profile_;
  std::optional<std::int64_t> lowSinceMs_;
  std::optional<QString> suggestion_;
};

}  // namespace pelorin::deck
