#pragma once

#include <QString>

#include <array>

namespace pelorin::profiles {

// One deck function that can be bound to a hardware profile.
struct BuiltInControl {
  QString id;     // "motion.forward"
  QString label;  // "FORWARD"
  QString group;  // "Motion"
};

// The fixed catalogue of 18 built-in controls, in the order the setup editor lists them.
const std::array<BuiltInControl, 18>& builtInControls();

// Whether `id` is one of the catalogue's ids.
bool isBuiltInControl(const QString& id);

// Ids the deck names directly. The headlight ids are built by headlightControl().
namespace controls {
inline constexpr char kMotionForward[] = "motion.forward";
inline constexpr char kMotionReverse[] = "motion.reverse";
inline constexpr char kMotionLeft[] = "motion.left";
inline constexpr char kMotionRight[] = "motion.right";
inline constexpr char kMotionBrake[] = "motion.brake";
inline constexpr char kServoPosition1[] = "servo.position_1";
inline constexpr char kServoPosition2[] = "servo.position_2";
inline constexpr char kServoAngle[] = "servo.angle";
inline constexpr char kAuxlight1[] = "auxlight_1";
inline constexpr char kAuxlight2[] = "auxlight_2";
}  // namespace controls

// "headlight_1." or "headlight_2." followed by the power step: headlightControl(1, 75) is
// "headlight_1.75". `powerStep` is one of 25, 50, 75, 100 (a snapped headlight power).
QString headlightControl(int headlight, int powerStep);

// Motion controls are sent by their binding alone, even when the robot does not list the bound
// profile; every other control needs its profile in the active list.
bool isMotionControl(const QString& id);

}  // namespace pelorin::profiles
