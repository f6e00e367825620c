#pragma once

#include <QtGlobal>

#include <array>
#include <limits>

#include "deck/hudsnapshot.h"

namespace pelorin::deck {

// How often each region of the head-up display may change on screen. The display takes the deck's
// values at most once per display frame; the robot's readings that move with every message at a
// fast telemetry rate (current and voltage, frame rate and signal strength: the signal jitters by
// a few dBm in nearly every message) change at most once per kReadingMs, a rate at which digits
// can still be read. A reading that changes after a quiet spell shows at once; one that keeps
// changing shows its newest value at the end of the hold. Everything else (clock, link line,
// figures, temperature ring, key caps, log) and a region that appears or goes (standby, robot
// online or offline) is never held.
class HudPace {
 public:
  static constexpr qint64 kReadingMs = 500;

  struct Step {
    HudSnapshot show;     // what to draw now: `next`, with held regions as they are on screen
    qint64 dueInMs = -1;  // when a held region is due to be drawn anew, or -1 when none is held
  };

  // The display goes from `shown` to `next` at `nowMs` (of the deck's clock).
  Step step(const HudSnapshot& shown, HudSnapshot next, qint64 nowMs);

  static bool paced(HudRegion region) { return region == HudRegion::Energy || region == HudRegion::Rates; }

 private:
  std::array<qint64, kHudRegionCount> drawnMs_ = filled();
  static std::array<qint64, kHudRegionCount> filled() {
    std::array<qint64, kHudRegionCount> a{};
    a.fill(std::numeric_limits<qint64>::min() / 2);
    return a;
  }
};

}  // namespace pelorin::deck
