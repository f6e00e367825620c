#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

#include "store/keyvaluestore.h"

namespace pelorin::deck {

// The on/off state of the robot's four lights ("HEADLIGHT 1", "HEADLIGHT 2", "AUX LIGHT 1",
// "AUX LIGHT 2").
struct AuxState {
  bool headlight1 = false;
  bool headlight2 = false;
  bool auxlight1 = false;
  bool auxlight2 = false;

  bool operator==(const AuxState&) const = default;
};

// How the operator last left one robot's controls. Kept per robot; the deck loads it when it
// opens for the robot and saves the whole record after every change. The camera quality level is
// not a member: it is fixed (kCameraQualityLevel) and always stored as such.
struct BrontalControlSettings {
  int resolution = 5;  // 5, 7 or 8 (controltables.h)
  // Opt-in: on low bandwidth the deck switches to the lower profile it suggests by itself.
  bool autoLowBandwidth = false;
  int drivePower = 100;       // forward, 20..100 percent
  int maneuverPower = 100;    // turning and reverse, 20..100 percent
  int servoPosition = 1;      // 1 or 2
  int servoAngle = 90;        // 0..180 degrees
  bool isFeedPaused = false;  // standby: video off, lights off
  AuxState auxState{};
  int headlight1Power = 100;  // 25, 50, 75 or 100
  int headlight2Power = 100;
  bool microphoneEnabled = false;
  bool speakerEnabled = false;
  int speakerVolume = 50;  // 0..100 percent
  int light1Preset = 1;    // 1..4
  int light2Color = 1;     // 1..6

  bool operator==(const BrontalControlSettings&) const = default;

  // Reads stored text. Missing, empty, not JSON or not an object gives the defaults; otherwise
  // each member by its own rule (clampSetting, snapHeadlightPower, booleans only as booleans).
  // `maneuverPower` falls back to the loaded `drivePower`. Unknown members are dropped.
  static BrontalControlSettings fromStoredText(const std::optional<QString>& text);
  // Compact JSON with every member, in the stored order, "qualityLevel" first and always 8,
  // "autoLowBandwidth" last (the member came later).
  QString toJsonText() const;
};

// "ostelmar.brontalControlSettings.v1.<robotId>", the id exactly as the roster gives it.
QString controlSettingsKey(const QString& robotId);

// Never fails: where nothing usable is stored the record holds the defaults. The status tells a
// store that could not be read (`Failed`) from a missing key: after a failed read the deck keeps
// working from the defaults but must not save them over the record it could not read.
store::Loaded<BrontalControlSettings> loadControlSettings(const store::KeyValueStore& store, const QString& robotId);

// Writes the whole record; a store error is dropped (the store logs it).
void saveControlSettings(store::KeyValueStore& store, const QString& robotId, const BrontalControlSettings& settings);

// Whether the robot is in standby: the stored text is a JSON object whose "isFeedPaused" is
// exactly `true`. Reads the raw object, none of the load rules; anything else, a missing record or
// a store that cannot be read gives false.
bool isFeedPausedFor(const store::KeyValueStore& store, const QString& robotId);

// Whether a store change notification (from another window) may have changed some robot's
// standby: its key begins with "ostelmar.brontalControlSettings.v1.", or it is null (the whole
// store was cleared).
bool isControlSettingsChange(const QString& changedKey);

// A stored member as an integer setting. It reads as a number the way a JSON scalar does: a
// number as is, a numeric text by its value (a blank text is 0), `true` 1, `false` and `null` 0.
// A missing member, an object, an array, any other text (other bases, "Infinity" included) or a
// result that is not finite gives `fallback` unchanged; otherwise the number is rounded (halves
// upward) and clamped to minimum..maximum. So a stored `null` power loads as 20, not 100.
int clampSetting(const QJsonValue& value, int minimum, int maximum, int fallback);

// A member read as clampSetting does, unrounded, snapped to the nearest headlight power step
// (25, 50, 75, 100); on a tie the lower step wins (62.5 gives 50). Unreadable gives `fallback`.
int snapHeadlightPower(const QJsonValue& value, int fallback);

}  // namespace pelorin::deck
