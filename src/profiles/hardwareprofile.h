#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace pelorin::profiles {

// One named automation on a robot's own hardware, as the robot publishes it. The deck fires it by
// id. Members this program does not read are kept untouched and written back as they came.
class HardwareProfile {
 public:
  HardwareProfile() = default;

  // The profile, or nothing unless `value` is an object with a text "id".
  static std::optional<HardwareProfile> fromJson(const QJsonValue& value);

  QString id() const { return fields_.value(QLatin1String("id")).toString(); }
  QString label() const;      // "" when missing or not a text
  QString mode() const;       // "servo", "axis", anything else, or ""
  QString servoMode() const;  // "pulse" marks a servo that moves and lets go
  // "duration_ms" when it is a number; above 0 marks a timed profile.
  std::optional<double> durationMs() const;

  const QJsonObject& toJson() const { return fields_; }

  bool operator==(const HardwareProfile&) const = default;

 private:
  explicit HardwareProfile(QJsonObject fields) : fields_(std::move(fields)) {}
  QJsonObject fields_;
};

// The label when it is not empty, else the id.
QString profileDisplayName(const HardwareProfile& profile);

// "mode" is "servo".
bool isServoProfile(const HardwareProfile& profile);

// A servo profile that holds its angle: "servo_mode" is not "pulse" and "duration_ms" is missing,
// 0 or negative. Only these can serve the servo angle slider.
bool isHoldServoProfile(const HardwareProfile& profile);

// May be fired from a keyboard command or a custom control: the id does not begin with "motion."
// and "mode" is not "axis". Motion needs the drive rules (stops on release, focus loss).
bool isShortcutEligible(const HardwareProfile& profile);

// The shortcut-eligible profiles of `profiles`, in order.
QList<HardwareProfile> shortcutEligibleProfiles(const QList<HardwareProfile>& profiles);

}  // namespace pelorin::profiles
