#pragma once

#include <QString>

#include <array>
#include <optional>

// The fixed tables that give the numbers of a robot's control settings their meaning.
namespace pelorin::hub {

// One selectable video resolution. The code is the frame-size code sent to an "s3" board; on a
// "p4" board the same code stands for a named video profile of the audio/video session.
struct ResolutionMode {
  int code;
  QString s3Label;    // "320"
  QString s3Frame;    // "320×240"
  QString p4Profile;  // "544p25"
  QString p4Label;    // "540"
};

// Codes 5, 7 and 8, in the order of the deck's resolution keys.
const std::array<ResolutionMode, 3>& resolutionModes();
// The mode of a code, or nothing for any other number.
std::optional<ResolutionMode> resolutionMode(int code);
// The code whose "p4" profile name is `profile` exactly, or nothing.
std::optional<int> resolutionForVideoProfile(const QString& profile);

// One preset of light 1 (ids 1..4).
struct LightPreset {
  int id;
  QString keyLabel;  // "P1"
  QString name;      // "PRESET 1"
};
const std::array<LightPreset, 4>& lightPresets();

// One colour of light 2 (ids 1..6).
struct LightColor {
  int id;
  QString keyLabel;  // "R"
  QString name;      // "RED"
  QString color;     // "#FF3B30"
};
const std::array<LightColor, 6>& lightColors();

// The headlight power steps in percent, ascending.
inline constexpr std::array<int, 4> kHeadlightPowerSteps{25, 50, 75, 100};

// The deck's camera quality level is fixed; it is the only level ever stored.
inline constexpr int kCameraQualityLevel = 8;

// The camera quality value sent to an "s3" board for `level`: the level is rounded (halves
// upward) and clamped to 1..10, then looked up in 40, 37, 34, 31, 28, 24, 21, 18, 15, 12.
// A level that is not a number reads as the fixed level (8 gives 18).
int cameraQualityForLevel(double level);

}  // namespace pelorin::hub
