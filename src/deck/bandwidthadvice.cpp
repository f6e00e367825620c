/*
 * Judges a run of link readings and holds at most one suggested lower video profile. update()
 * tracks when the current low spell began, and lowerProfile() picks the target once it has lasted
 * kHoldMs.
 */
#include "deck/bandwidthadvice.h"

#include "deck/linkfigures.h"
#include "hub/controltables.h"

namespace pelorin::deck {

namespace {

// The offered profile just below `profile` in the order of the resolution keys, or nothing.
std::optional<QString> lowerProfile(const QString& profile, const QStringList& offered) {
  // Remembers the last offered profile passed on the way to `profile`, so gaps in the offer are
  // skipped; the table's first profile gives nothing.
  std::optional<QString> below;
  for (const hub::ResolutionMode& mode : hub::resolutionModes()) {
    if (mode.p4Profile == profile) return below;
    if (offered.contains(mode.p4Profile)) below = mode.p4Profile;
  }
  return std::nullopt;
}

}  // namespace

void BandwidthAdvice::update(const QString& profile, const QStringList& offered, std::optional<double> kbps,
                             std::optional<double> fps, std::int64_t nowMs) {
  if (profile != profile_) {
    reset();
    profile_ = profile;
  }
  const LinkFigures::Needs needs = LinkFigures::needsOf(profile);
  const bool known = (kbps && needs.kbps) || (fps && needs.fps);
  if (!known) return;
  const bool low = (kbps && needs.kbps && *kbps < *needs.kbps) || (fps && needs.fps && *fps < *needs.fps);
  if (!low) {
    lowSinceMs_.reset();
    suggestion_.reset();
    return;
  }
  if (!lowSinceMs_) lowSinceMs_ = nowMs;
  // A spell begun at 10000 first suggests at 14000, and later low readings look the target up
  // again.
  if (nowMs - *lowSinceMs_ >= kHoldMs) suggestion_ = lowerProfile(profile, offered);
}

void BandwidthAdvice::reset() {
  profile_.clear();
  lowSinceMs_.reset();
  suggestion_.reset();
}

}  // namespace pelorin::deck
