/*
 * Holds the rules of a pad mapping: names and indices of controls, the way from a raw axis value
 * to a shaped deflection and on to a power, and the JSON form of mappings and profiles. Indices
 * address the arrays of a pad reading, while JSON stores names. Loading replaces or drops entries
 * that do not fit, so one bad entry does not cost the whole profile.
 */
#include "deck/gamepad/gamepadmapping.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

#include "store/jsonread.h"

namespace pelorin::deck::gamepad {

namespace json = store::json;

// The position is the index into PadState's axes. mappedAxes() counts on the sticks being 0 to 3,
// and GamepadDrive::isNeutral() on x axes being even, so the order must stay.
const QStringList& axisNames() {
  static const QStringList k{"leftx", "lefty", "rightx", "righty", "lefttrigger", "righttrigger"};
  return k;
}

// The position is the index into PadState's buttons, and learning turns an index back into a name
// here. Saved mappings hold the names, so renaming an entry would orphan them.
const QStringList& buttonNames() {
  static const QStringList k{"a",
                             "b",
                             "x",
                             "y",
                             "back",
                             "guide",
                             "start",
                             "leftstick",
                             "rightstick",
                             "leftshoulder",
                             "rightshoulder",
                             "dpup",
                             "dpdown",
                             "dpleft",
                             "dpright",
                             "misc1",
                             "paddle1",
                             "paddle2",
                             "paddle3",
                             "paddle4",
                             "touchpad"};
  return k;
}

int axisIndex(const QString& name) {
  return static_cast<int>(axisNames().indexOf(name));
}

// Gives -1 for an unknown or empty name; callers check for it before using the index.
int buttonIndex(const QString& name) {
  return static_cast<int>(buttonNames().indexOf(name));
}

double rawToUnit(qint16 raw) {
  // The lowest raw value, -32768, would give slightly less than -1, hence the clamp.
  return std::clamp(raw / 32767.0, -1.0, 1.0);
}

// The range outside the dead zone is stretched to 0..1, so the output starts at 0 at its edge
// without a jump, then a straight line and a cube are blended by expo. With dead zone 0.2, expo
// 0.5 and input 0.6, n is 0.5 and the result 0.25 + 0.0625 = 0.3125.
double shapeAxis(double unit, const AxisShape& shape) {
  double v = std::clamp(shape.inverted ? -unit : unit, -1.0, 1.0);
  const double a = std::abs(v);
  // This also covers a dead zone of 1: a is at most 1, so the division below is never reached with
  // a zero divisor.
  if (a <= shape.deadZone) return 0.0;
  const double n = std::min(1.0, (a - shape.deadZone) / (1.0 - shape.deadZone));
  const double out = (1.0 - shape.expo) * n + shape.expo * n * n * n;
  return v < 0 ? -out : out;
}

// These names are stored in saved mappings; after a rename the old ones would load as the default
// drive.
QString driveInputName(DriveInput drive) {
  switch (drive) {
    case DriveInput::LeftStick:
      return QStringLiteral("leftstick");
    case DriveInput::RightStick:
      return QStringLiteral("rightstick");
    case DriveInput::DPad:
      return QStringLiteral("dpad");
  }
  return {};
}

std::optional<DriveInput> driveInputFromName(const QString& name) {
  for (DriveInput d : {DriveInput::LeftStick, DriveInput::RightStick, DriveInput::DPad})
    if (driveInputName(d) == name) return d;
  return std::nullopt;
}

bool isMappableDeckKey(const QString& key) {
  static const QStringList k{// single actions
                             "Z", "X", "H", "J", "1", "2", "3", "4", "K", "5", "6", "G", "B", "N", "L",
                             // the shortcut key pool
                             "Q", "E", "R", "T", "Y", "U", "I", "O", "P", "F", "C", "V", "M", "7", "8", "9", "0"};
  return k.contains(key);
}

// Maps the threshold to 20 and full deflection to 100, in steps of 10. With threshold 0.5, a
// deflection of 0.7 is 0.4 of the span, which gives 52 and rounds to 50. A direction held below
// the threshold by hysteresis stays at 20.
int GamepadMapping::powerForDeflection(double deflection) const {
  // The lower bound avoids a division by zero when the threshold is 1.
  const double span = std::max(1e-6, 1.0 - threshold);
  const double p = 20.0 + 80.0 * std::clamp((std::abs(deflection) - threshold) / span, 0.0, 1.0);
  return std::clamp(static_cast<int>(std::lround(p / 10.0)) * 10, 20, 100);
}

QList<int> GamepadMapping::mappedAxes() const {
  switch (drive) {
    case DriveInput::LeftStick:
      return {0, 1};
    case DriveInput::RightStick:
      return {2, 3};
    case DriveInput::DPad:
      // With the D-pad driving, no stick has to rest before the pad arms.
      return {};
  }
  return {};
}

// Each button appears once, in index order, even if it has several jobs. Empty or unknown names
// have no index and drop out.
QList<int> GamepadMapping::mappedButtons() const {
  QList<int> out;
  auto add = [&out](const QString& name) {
    const int i = buttonIndex(name);
    if (i >= 0 && !out.contains(i)) out.append(i);
  };
  if (drive == DriveInput::DPad)
    for (const char* b : {"dpup", "dpdown", "dpleft", "dpright"}) add(QString::fromLatin1(b));
  add(brakeButton);
  add(deadManButton);
  for (auto it = buttonKeys.cbegin(); it != buttonKeys.cend(); ++it) add(it.key());
  std::sort(out.begin(), out.end());
  return out;
}

namespace {

QJsonObject shapeJson(const AxisShape& s) {
  return {{"deadZone", s.deadZone}, {"expo", s.expo}, {"invert", s.inverted}};
}

AxisShape shapeFrom(const QJsonValue& v) {
  // A value that is not an object becomes an empty one, so each field is read as missing.
  const QJsonObject o = v.toObject();
  AxisShape s;
  s.deadZone = json::clampedNumber(o.value("deadZone"), s.deadZone, 0.0, AxisShape::kMaxDeadZone);
  s.expo = json::clampedNumber(o.value("expo"), s.expo, 0.0, 1.0);
  s.inverted = json::boolean(o.value("invert"), s.inverted);
  return s;
}

}  // namespace

QJsonObject GamepadMapping::toJson() const {
  QJsonObject keys;
  for (auto it = buttonKeys.cbegin(); it != buttonKeys.cend(); ++it) keys.insert(it.key(), it.value());
  return {{"drive", driveInputName(drive)}, {"x", shapeJson(x)},        {"y", shapeJson(y)},
          {"threshold", threshold},         {"hysteresis", hysteresis}, {"brake", brakeButton},
          {"deadMan", deadManButton},       {"buttons", keys},          {"deflectionPower", deflectionPower}};
}

// The order of the steps matters: the hysteresis is limited by the threshold just read, and the
// buttons are given out by rank, brake first, then dead-man, then deck keys. If "b" is named for
// both brake and dead-man, it stays the brake and there is no dead-man button.
GamepadMapping GamepadMapping::fromJson(const QJsonObject& o) {
  GamepadMapping m;
  m.drive = driveInputFromName(json::text(o.value("drive"))).value_or(m.drive);
  m.x = shapeFrom(o.value("x"));
  m.y = shapeFrom(o.value("y"));
  m.threshold = json::clampedNumber(o.value("threshold"), m.threshold, kMinThreshold, kMaxThreshold);
  m.hysteresis = json::clampedNumber(o.value("hysteresis"), m.hysteresis, 0.0, m.threshold);
  // A brake button that is not a button falls back to the default; "" means no brake button.
  const QString brake = json::text(o.value("brake"), m.brakeButton);
  m.brakeButton = brake.isEmpty() || buttonIndex(brake) >= 0 ? brake : m.brakeButton;
  const QString deadMan = json::text(o.value("deadMan"));
  m.deadManButton = buttonIndex(deadMan) >= 0 && deadMan != m.brakeButton ? deadMan : QString();
  m.deflectionPower = json::boolean(o.value("deflectionPower"), m.deflectionPower);
  const QJsonObject keys = o.value("buttons").toObject();
  for (auto it = keys.constBegin(); it != keys.constEnd(); ++it) {
    const QString key = json::text(it.value());
    if (buttonIndex(it.key()) < 0 || !isMappableDeckKey(key)) continue;
    if (it.key() == m.brakeButton || it.key() == m.deadManButton) continue;
    // Only the four D-pad buttons have names starting with "dp"; while they drive they cannot
    // stand for keys as well.
    if (m.drive == DriveInput::DPad && it.key().startsWith(QLatin1String("dp"))) continue;
    m.buttonKeys.insert(it.key(), key);
  }
  return m;
}

int GamepadProfiles::indexOf(const QString& name) const {
  for (int i = 0; i < profiles.size(); ++i)
    if (profiles[i].name == name) return i;
  return -1;
}

bool GamepadProfiles::apply(const QString& name) {
  const int i = indexOf(name);
  if (i < 0) return false;
  applied = name;
  // A copy, so later edits of the profile leave the live mapping alone until it is applied again.
  live = profiles[i].mapping;
  return true;
}

QJsonObject GamepadProfiles::toJson() const {
  QJsonArray list;
  for (const Named& p : profiles) list.append(QJsonObject{{"name", p.name}, {"mapping", p.mapping.toJson()}});
  return {{"profiles", list}, {"applied", applied}, {"live", live.toJson()}};
}

GamepadProfiles GamepadProfiles::fromJson(const QJsonObject& o) {
  GamepadProfiles out;
  QList<Named> list;
  for (const QJsonValue& v : o.value("profiles").toArray()) {
    const QJsonObject p = v.toObject();
    // The name is trimmed and cut before the comparison, so two long names that differ only past
    // the limit count as duplicates and the first one wins.
    const QString name = json::text(p.value("name")).trimmed().left(kMaxNameLength);
    if (name.isEmpty() || std::any_of(list.cbegin(), list.cend(), [&](const Named& n) { return n.name == name; }))
      continue;
    list.append(Named{name, GamepadMapping::fromJson(p.value("mapping").toObject())});
    if (list.size() == kMaxProfiles) break;
  }
  // With no usable entry the default profiles stay; first() below needs a list that is not empty.
  if (!list.isEmpty()) out.profiles = list;
  const QString applied = json::text(o.value("applied"));
  out.applied = out.indexOf(applied) >= 0 ? applied : out.profiles.first().name;
  // What was applied drives as it was applied; without a stored one, the applied profile's mapping.
  out.live = o.value("live").isObject() ? GamepadMapping::fromJson(o.value("live").toObject())
                                        : out.profiles[out.indexOf(out.applied)].mapping;
  return out;
}

QString gamepadProfilesKey(const QString& operatorId) {
  return QStringLiteral("ostelmar.gamepadMappings.v1.") + operatorId;
}

}  // namespace pelorin::deck::gamepad
