/*
 * Wraps a profile's JSON object and reads members from it on demand, so toJson() can hand back the
 * object as it came. The free functions classify profiles through those getters alone.
 */
#include "profiles/hardwareprofile.h"

#include "store/jsonread.h"

namespace pelorin::profiles {

namespace json = store::json;

std::optional<HardwareProfile> HardwareProfile::fromJson(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  QJsonObject fields = value.toObject();
  // This check lets id() read the member without a fallback for profiles made here.
  if (!fields.value(QLatin1String("id")).isString()) return std::nullopt;
  return HardwareProfile(std::move(fields));
}

QString HardwareProfile::label() const {
  return json::text(fields_.value(QLatin1String("label")));
}

QString HardwareProfile::mode() const {
  return json::text(fields_.value(QLatin1String("mode")));
}

QString HardwareProfile::servoMode() const {
  return json::text(fields_.value(QLatin1String("servo_mode")));
}

std::optional<double> HardwareProfile::durationMs() const {
  const QJsonValue duration = fields_.value(QLatin1String("duration_ms"));
  // A duration stored as text, such as "400", gives nothing and so counts as missing in
  // isHoldServoProfile().
  if (!duration.isDouble()) return std::nullopt;
  return duration.toDouble();
}

QString profileDisplayName(const HardwareProfile& profile) {
  const QString label = profile.label();
  return label.isEmpty() ? profile.id() : label;
}

bool isServoProfile(const HardwareProfile& profile) {
  return profile.mode() == QLatin1String("servo");
}

// For a servo profile not marked "pulse", a duration of 0 or none gives true, and 400 gives false.
bool isHoldServoProfile(const HardwareProfile& profile) {
  if (!isServoProfile(profile) || profile.servoMode() == QLatin1String("pulse")) return false;
  const auto duration = profile.durationMs();
  return !duration || *duration <= 0;
}

// The prefix test covers every id beginning with "motion.", not just the built-in ones.
bool isShortcutEligible(const HardwareProfile& profile) {
  return !profile.id().startsWith(QLatin1String("motion.")) && profile.mode() != QLatin1String("axis");
}

QList<HardwareProfile> shortcutEligibleProfiles(const QList<HardwareProfile>& profiles) {
  QList<HardwareProfile> eligible;
  for (const HardwareProfile& profile : profiles)
    if (isShortcutEligible(profile)) eligible.append(profile);
  return eligible;
}

}  // namespace pelorin::profiles
