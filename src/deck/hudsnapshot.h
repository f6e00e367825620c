#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include "deck/hudformat.h"
#include "deck/linkfigures.h"

namespace pelorin::deck {

class DeckModel;

// The parts of the head-up display that are drawn and refreshed on their own. The order is the
// drawing order (later parts lie over earlier ones where they meet).
enum class HudRegion { Clock, Link, Figures, Energy, Temperature, Rates, Hints, Log };
inline constexpr int kHudRegionCount = 8;

// One keyboard shortcut's key cap as the display draws it.
struct HudHint {
  QString key;
  bool pressed = false;
  bool latched = false;
  bool operator==(const HudHint&) const = default;
};

// Everything the head-up display draws, as finished texts and measures, taken from the deck in one
// go. Telemetry arrives far more often than most of what it shows changes (at 50 Hz the voltage
// and the temperature hardly move), so the display compares two snapshots and draws again only
// the regions whose values differ: a message that changes no text changes no pixel.
struct HudSnapshot {
  bool shown = false;   // the display is drawn at all (not in standby)
  bool online = false;  // the robot's readings are drawn (energy, temperature, rates)
  QString clock;
  QString link;  // "TLM AGE {age} · ACK {round trip}"
  bool linkStale = false;
  // The link figures' row: "LINK OK" or "! LINK WARNING", then each known figure, marked "!" and
  // drawn warm when over its limit (the telemetry age is on the line above).
  QList<LinkFigures::Cell> figures;
  bool figuresWarning = false;
  QString lowBandwidth;  // the suggestion of a lower profile with its key, or empty
  QString energy;        // "{current} A  {voltage} V"
  int batteryLit = 0;
  hud::BatteryTone batteryTone = hud::BatteryTone::Unlit;
  bool temperatureKnown = false;
  QString temperature;        // "31.5°C", or "--"
  int temperatureArcDeg = 0;  // the lit part of the ring in whole degrees (0..360)
  QColor temperatureColour;
  QString fps;
  int wifiBars = 0;
  QString rssi;
  QList<HudHint> hints;
  QString logLine;

  static HudSnapshot of(const DeckModel& model);

  // Whether `region` is drawn differently in `other`.
  bool differsIn(HudRegion region, const HudSnapshot& other) const;
  // Takes the values drawn in `region` from `other` (a display that holds that region as it is).
  // Only the robot's readings of Energy and Rates can be taken so.
  void keepRegion(HudRegion region, const HudSnapshot& other);
  // Every region drawn differently in `other`, in drawing order.
  QList<HudRegion> changedRegions(const HudSnapshot& other) const;
};

}  // namespace pelorin::deck
