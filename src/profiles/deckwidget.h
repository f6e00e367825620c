#pragma once

#include <QString>

namespace pelorin::profiles {

// What a panel slot of the deck shows. Only the servo slot may be a slider (the angle slider in
// place of the two-position rocker); the other slots are always native.
enum class DeckWidgetKind { Native, ServoSlider };

inline constexpr int kMaxWidgetLabelLength = 32;  // UTF-16 code units

// One panel slot of the deck layout.
struct DeckWidget {
  DeckWidgetKind kind = DeckWidgetKind::Native;
  QString label;      // kept for the servo slot, shown nowhere
  QString profileId;  // servo slot only: a slider profile from an earlier layout, moved into the
                      // "servo.angle" binding when the deck opens

  bool operator==(const DeckWidget&) const = default;
};

}  // namespace pelorin::profiles
