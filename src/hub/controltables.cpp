/*
 * Holds the resolution, light and camera quality tables and the lookups on them. Each table getter
 * builds its array on the first call and returns a reference that stays valid until the program
 * exits. The two resolution lookups walk the same table and return copies, so a new mode is added
 * in one place. The camera lookup needs no search: it turns the level into an index.
 */
#include "hub/controltables.h"

#include <algorithm>
#include <cmath>

#include "store/jsonread.h"

namespace pelorin::hub {

const std::array<ResolutionMode, 3>& resolutionModes() {
  static const std::array<ResolutionMode, 3> modes{{
      {5, QStringLiteral("320"), QStringLiteral("320×240"), QStringLiteral("544p25"), QStringLiteral("540")},
      {7, QStringLiteral("480"), QStringLiteral("480×320"), QStringLiteral("720p30"), QStringLiteral("720")},
      {8, QStringLiteral("640"), QStringLiteral("640×480"), QStringLiteral("1080p30"), QStringLiteral("1080")},
  }};
  return modes;
}

std::optional<ResolutionMode> resolutionMode(int code) {
  for (const ResolutionMode& mode : resolutionModes())
    if (mode.code == code) return mode;
  return std::nullopt;
}

// The comparison is case-sensitive and takes the whole name: "720p30" gives 7, "720" gives
// nothing.
std::optional<int> resolutionForVideoProfile(const QString& profile) {
  for (const ResolutionMode& mode : resolutionModes())
    if (mode.p4Profile == profile) return mode.code;
  return std::nullopt;
}

const std::array<LightPreset, 4>& lightPresets() {
  static const std::array<LightPreset, 4> presets{{
      {1, QStringLiteral("P1"), QStringLiteral("PRESET 1")},
      {2, QStringLiteral("P2"), QStringLiteral("PRESET 2")},
      {3, QStringLiteral("P3"), QStringLiteral("PRESET 3")},
      {4, QStringLiteral("P4"), QStringLiteral("PRESET 4")},
  }};
  return presets;
}

const std::array<LightColor, 6>& lightColors() {
  static const std::array<LightColor, 6> colors{{
      {1, QStringLiteral("R"), QStringLiteral("RED"), QStringLiteral("#FF3B30")},
      {2, QStringLiteral("A"), QStringLiteral("AMBER"), QStringLiteral("#FF9500")},
      {3, QStringLiteral("G"), QStringLiteral("GREEN"), QStringLiteral("#34C759")},
      {4, QStringLiteral("C"), QStringLiteral("CYAN"), QStringLiteral("#5AC8FA")},
      {5, QStringLiteral("B"), QStringLiteral("BLUE"), QStringLiteral("#007AFF")},
      {6, QStringLiteral("P"), QStringLiteral("PURPLE"), QStringLiteral("#AF52DE")},
  }};
  return colors;
}

int cameraQualityForLevel(double level) {
  static constexpr std::array<int, 10> kQuality{40, 37, 34, 31, 28, 24, 21, 18, 15, 12};
  // Without this a NaN level would index outside the table.
  if (std::isnan(level)) level = kCameraQualityLevel;
  // Clamping comes before the cast, because converting a negative or huge double to an unsigned
  // integer is undefined. Level 7.5 rounds to 8, reads index 7 and gives 18; level 0 is raised to
  // 1 and gives 40.
  const double rounded = std::clamp(store::json::roundHalfUp(level), 1.0, 10.0);
  return kQuality[static_cast<std::size_t>(rounded) - 1];
}

}  // namespace pelorin::hub
