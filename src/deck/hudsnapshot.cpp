/*
 * Condenses the deck model into one flat set of texts, numbers and colours, and finds which parts
 * of the display differ between two such sets. The path runs from the model through of() into a
 * snapshot, then through changedRegions(), which asks differsIn() about each region. keepRegion()
 * carries held values into a newer snapshot, so it has to run before the comparison it is meant to
 * influence.
 */
#include "deck/hudsnapshot.h"

#include <cmath>

#include "core/decklog.h"
#include "deck/deckmodel.h"

namespace pelorin::deck {

HudSnapshot HudSnapshot::of(const DeckModel& model) {
  HudSnapshot s;
  s.shown = !model.standby();
  s.online = model.isRobotOnline();
  s.clock = model.clockText();
  s.link = QStringLiteral("TLM AGE %1 · ACK %2")
               .arg(hud::formatAgeMs(model.telemetryAgeMs()), hud::formatRoundTripMs(model.ackRoundTripMs()));
  s.linkStale = model.linkStale();
  s.figuresWarning = model.linkFigures().warning();
  s.lowBandwidth = model.lowBandwidthText();
  // Two cells are left out: the telemetry age, which the link line already carries, and the frame
  // age while it reads "--". Other unknown figures pass through as the model gives them.
  for (const LinkFigures::Cell& c : model.linkFigures().cells()) {
    if (c.figure == LinkFigure::TelemetryAge) continue;
    if (c.figure == LinkFigure::FrameAge && c.value == QLatin1String("--")) continue;
    s.figures.append(c);
  }
  // Offline, the readings keep their defaults, so no old value remains in the snapshot.
  if (s.online) {
    const hub::TelemetrySnapshot& t = model.telemetry();
    s.energy =
        hud::formatCurrent(t.currentA) + QStringLiteral(" A  ") + hud::formatVoltage(t.voltageV) + QStringLiteral(" V");
    s.batteryLit = hud::batterySegments(t.batterySegments);
    s.batteryTone = hud::batteryTone(s.batteryLit);
    if (const auto shown = model.shownTemperature()) {
      s.temperatureKnown = true;
      s.temperature = hud::formatTemperature(*shown) + QStringLiteral("°C");
      // Whole degrees: on a 64 px ring a degree is about half a pixel.
      s.temperatureArcDeg = int(std::lround(hud::temperatureArc(*shown) / 60.0 * 360.0));
      s.temperatureColour = hud::temperatureColour(*shown);
    } else {
      s.temperature = QStringLiteral("--");
    }
    s.fps = model.fpsText();
    // The RSSI is absent (never reported), or present and possibly none (the network is down).
    const std::optional<double> rssi = t.networkRssiDbm ? *t.networkRssiDbm : std::nullopt;
    s.wifiBars = hud::wifiBars(t.networkConnected, rssi);
    s.rssi = hud::formatRssi(rssi);
  }
  for (const ShortcutHint& h : model.shortcutHints()) s.hints.append(HudHint{h.key, h.pressed, h.latched});
  // An empty log is caught first, so newest() is asked only when a line exists.
  s.logLine = model.log().lines().isEmpty() ? core::DeckLog::idleText() : model.log().newest();
  return s;
}

// A region that is hidden in both snapshots is equal whatever its fields hold; one that appears or
// disappears always differs.
bool HudSnapshot::differsIn(HudRegion region, const HudSnapshot& o) const {
  // Readings are compared only where they are drawn: a hidden region is one state of its own.
  const bool readings = shown && online;
  const bool otherReadings = o.shown && o.online;
  switch (region) {
    case HudRegion::Clock:
      return shown != o.shown || (shown && clock != o.clock);
    case HudRegion::Link:
      return shown != o.shown || (shown && (link != o.link || linkStale != o.linkStale));
    case HudRegion::Figures:
      return shown != o.shown ||
             (shown && (figures != o.figures || figuresWarning != o.figuresWarning || lowBandwidth != o.lowBandwidth));
    case HudRegion::Energy:
      return readings != otherReadings ||
             (readings && (energy != o.energy || batteryLit != o.batteryLit || batteryTone != o.batteryTone));
    case HudRegion::Temperature:
      return readings != otherReadings ||
             (readings && (temperatureKnown != o.temperatureKnown || temperature != o.temperature ||
                           temperatureArcDeg != o.temperatureArcDeg || temperatureColour != o.temperatureColour));
    case HudRegion::Rates:
      return readings != otherReadings || (readings && (fps != o.fps || wifiBars != o.wifiBars || rssi != o.rssi));
    case HudRegion::Hints:
      return shown != o.shown || (shown && hints != o.hints);
    case HudRegion::Log:
      // The log line is compared even in standby, unlike the other regions.
      return logLine != o.logLine;
  }
  return true;
}

// The shown and online flags are not copied, so a kept region still differs when its visibility
// changes.
void HudSnapshot::keepRegion(HudRegion region, const HudSnapshot& o) {
  switch (region) {
    case HudRegion::Energy:
      energy = o.energy;
      batteryLit = o.batteryLit;
      batteryTone = o.batteryTone;
      return;
    case HudRegion::Rates:
      fps = o.fps;
      wifiBars = o.wifiBars;
      rssi = o.rssi;
      return;
    default:
      return;
  }
}

QList<HudRegion> HudSnapshot::changedRegions(const HudSnapshot& other) const {
  QList<HudRegion> out;
  // The cast relies on the enumerators running from 0 without gaps and on kHudRegionCount matching
  // them; a region beyond the count would never be reported.
  for (int i = 0; i < kHudRegionCount; ++i)
    if (differsIn(static_cast<HudRegion>(i), other)) out.append(static_cast<HudRegion>(i));
  return out;
}

}  // namespace pelorin::deck
