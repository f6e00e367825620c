#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace pelorin::deck::gamepad {

// The controls of a game controller, in the order and with the names of SDL's game-controller
// layout ("a", "dpup", "leftx" ...). Mappings name controls by these texts.
inline constexpr int kAxisCount = 6;
inline constexpr int kButtonCount = 21;
const QStringList& axisNames();
const QStringList& buttonNames();
int axisIndex(const QString& name);    // -1 when unknown
int buttonIndex(const QString& name);  // -1 when unknown

// One reading of a pad: axes as the driver gives them (-32768..32767; triggers 0..32767) and
// buttons down or up.
struct PadState {
  std::array<qint16, kAxisCount> axes{};
  std::array<bool, kButtonCount> buttons{};
  bool operator==(const PadState&) const = default;
};

// How one axis turns a raw reading into a deflection of -1..1: inverted first, then nothing
// inside the dead zone, then the rest rescaled to 0..1 and bent by the expo curve
// (out = (1 - expo) * n + expo * n^3, the usual RC "expo": fine control near the centre).
struct AxisShape {
  static constexpr double kMaxDeadZone = 0.9;
  double deadZone = 0.15;  // 0..kMaxDeadZone of full deflection
  double expo = 0.0;       // 0..1
  bool inverted = false;
  bool operator==(const AxisShape&) const = default;
};
double rawToUnit(qint16 raw);
double shapeAxis(double unit, const AxisShape& shape);

// Which of the pad's controls drive.
enum class DriveInput { LeftStick, RightStick, DPad };

// A gamepad mapping: what drives, what brakes, which buttons stand for which deck keys, and the
// shaping of the two drive axes.
struct GamepadMapping {
  static constexpr double kMinThreshold = 0.1;
  static constexpr double kMaxThreshold = 0.95;

  DriveInput drive = DriveInput::LeftStick;
  AxisShape x;
  AxisShape y;
  // A direction is pressed when the shaped deflection towards it reaches `threshold`, and let go
  // when it falls below threshold - hysteresis (so a stick resting on the edge does not chatter).
  double threshold = 0.5;
  double hysteresis = 0.15;  // 0..threshold
  QString brakeButton = QStringLiteral("a");
  QString deadManButton;  // "": none; else nothing drives unless it is held
  // Button -> deck key (a light key such as "H", a preset "1", a shortcut key "Q").
  QHash<QString, QString> buttonKeys;
  // The drive power from the stick's deflection (deflectionPower()) instead of the sliders'.
  bool deflectionPower = false;

  bool operator==(const GamepadMapping&) const = default;

  // The power for a shaped deflection past the threshold: the threshold gives 20, full deflection
  // 100, in steps of 10.
  int powerForDeflection(double deflection) const;
  // The axes and buttons this mapping uses (the pad is neutral when all of them rest).
  QList<int> mappedAxes() const;
  QList<int> mappedButtons() const;

  QJsonObject toJson() const;
  // Never fails: unknown controls are dropped, numbers clamped, everything else defaulted.
  static GamepadMapping fromJson(const QJsonObject& json);
};

// Deck keys a button may stand for: the single-action keys and the shortcut key pool. The drive
// keys, Space and Escape are not among them (the stick drives, the brake button brakes).
bool isMappableDeckKey(const QString& key);
QString driveInputName(DriveInput drive);
std::optional<DriveInput> driveInputFromName(const QString& name);

// The operator's named mappings and the one that is in use. Editing a profile changes nothing
// that drives until it is applied.
struct GamepadProfiles {
  static constexpr int kMaxProfiles = 8;
  static constexpr int kMaxNameLength = 24;
  struct Named {
    QString name;
    GamepadMapping mapping;
    bool operator==(const Named&) const = default;
  };
  QList<Named> profiles{Named{QStringLiteral("DEFAULT"), {}}};
  QString applied = QStringLiteral("DEFAULT");
  // What drives: the mapping of the applied profile (the last one applied, kept even when its
  // profile was later edited or removed).
  GamepadMapping live;

  bool operator==(const GamepadProfiles&) const = default;
  int indexOf(const QString& name) const;
  // Makes the named profile the one that drives; false when there is none of that name.
  bool apply(const QString& name);

  QJsonObject toJson() const;
  static GamepadProfiles fromJson(const QJsonObject& json);
};

// The store key of an operator's mappings ("" for a console nobody is signed in to).
QString gamepadProfilesKey(const QString& operatorId);

}  // namespace pelorin::deck::gamepad
