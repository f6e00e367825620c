/*
 * Decides which regions of the next display state may be drawn now; a paced one that changed too
 * soon keeps its drawn content and reports its wait.
 */
#include "deck/hudpace.h"

#include <algorithm>

namespace pelorin::deck {

HudPace::Step HudPace::step(const HudSnapshot& shown, HudSnapshot next, qint64 nowMs) {
  Step out;
  const bool sameReadings = (shown.shown && shown.online) == (next.shown && next.online);
  for (int i = 0; i < kHudRegionCount; ++i) {
    const auto r = static_cast<HudRegion>(i);
    if (!paced(r) || !sameReadings || !next.differsIn(r, shown)) continue;
    // Drawn at 1000 and changed at 1200, a region waits another 300 ms.
    const qint64 wait = drawnMs_[i] + kReadingMs - nowMs;
    if (wait <= 0) continue;
    next.keepRegion(r, shown);
    out.dueInMs = out.dueInMs < 0 ? wait : std::min(out.dueInMs, wait);
  }
  // Held regions equal `shown` again by now, so their hold is not prolonged.
  for (const HudRegion r : next.changedRegions(shown)) drawnMs_[static_cast<int>(r)] = nowMs;
  out.show = std::move(next);
  return out;
}

}  // namespace pelorin::deck
