/*
 * Holds the fixed table of bindable deck controls and answers questions about control ids. The
 * table is built once, and isBuiltInControl() searches it, while headlightControl() and
 * isMotionControl() work on id texts without consulting it. The ids are therefore spelled in more
 * than one place, and those spellings must stay equal character for character.
 */
#include "profiles/builtincontrols.h"

#include <algorithm>

namespace pelorin::profiles {

// The function-local statics are built on the first call and live until the program ends, so
// callers may keep the returned reference. The group texts come first because the entries copy
// them.
const std::array<BuiltInControl, 18>& builtInControls() {
  static const QString motion = QStringLiteral("Motion");
  static const QString servo = QStringLiteral("Servo");
  static const QString headlights = QStringLiteral("Headlights");
  static const QString strips = QStringLiteral("LED strips");
  static const std::array<BuiltInControl, 18> catalogue{{
      {QStringLiteral("motion.forward"), QStringLiteral("FORWARD"), motion},
      {QStringLiteral("motion.reverse"), QStringLiteral("REVERSE"), motion},
      {QStringLiteral("motion.left"), QStringLiteral("TURN LEFT"), motion},
      {QStringLiteral("motion.right"), QStringLiteral("TURN RIGHT"), motion},
      {QStringLiteral("motion.brake"), QStringLiteral("BRAKE"), motion},
      {QStringLiteral("servo.position_1"), QStringLiteral("POSITION 01"), servo},
      {QStringLiteral("servo.position_2"), QStringLiteral("POSITION 02"), servo},
      {QStringLiteral("servo.angle"), QStringLiteral("ANGLE / SLIDER"), servo},
      {QStringLiteral("headlight_1.25"), QStringLiteral("HEADLIGHT 1 / 25%"), headlights},
      {QStringLiteral("headlight_1.50"), QStringLiteral("HEADLIGHT 1 / 50%"), headlights},
      {QStringLiteral("headlight_1.75"), QStringLiteral("HEADLIGHT 1 / 75%"), headlights},
      {QStringLiteral("headlight_1.100"), QStringLiteral("HEADLIGHT 1 / 100%"), headlights},
      {QStringLiteral("headlight_2.25"), QStringLiteral("HEADLIGHT 2 / 25%"), headlights},
      {QStringLiteral("headlight_2.50"), QStringLiteral("HEADLIGHT 2 / 50%"), headlights},
      {QStringLiteral("headlight_2.75"), QStringLiteral("HEADLIGHT 2 / 75%"), headlights},
      {QStringLiteral("headlight_2.100"), QStringLiteral("HEADLIGHT 2 / 100%"), headlights},
      {QStringLiteral("auxlight_1"), QStringLiteral("LED STRIP 1"), strips},
      {QStringLiteral("auxlight_2"), QStringLiteral("LED STRIP 2"), strips},
  }};
  return catalogue;
}

// Exact, case-sensitive comparison, so "Motion.forward" is not found.
bool isBuiltInControl(const QString& id) {
  const auto& catalogue = builtInControls();
  return std::any_of(catalogue.begin(), catalogue.end(), [&](const BuiltInControl& c) { return c.id == id; });
}

// The first arg() fills %1 and the second fills %2: headlightControl(2, 50) goes through
// "headlight_2.%2" to "headlight_2.50". The numbers are not checked, so a step of 60 gives
// "headlight_1.60" for headlight 1, an id the catalogue does not have.
QString headlightControl(int headlight, int powerStep) {
  return QStringLiteral("headlight_%1.%2").arg(headlight).arg(powerStep);
}

// Compares against the five full ids, not the "motion." prefix that isShortcutEligible() tests on
// profile ids.
bool isMotionControl(const QString& id) {
  return id == QLatin1String(controls::kMotionForward) || id == QLatin1String(controls::kMotionReverse) ||
         id == QLatin1String(controls::kMotionLeft) || id == QLatin1String(controls::kMotionRight) ||
         id == QLatin1String(controls::kMotionBrake);
}

}  // namespace pelorin::profiles
