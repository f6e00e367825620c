/*
 * Converts a robot's profile list from and to JSON and looks entries up by id, leaving the check
 * of each entry to HardwareProfile::fromJson().
 */
#include "profiles/activehardwareprofiles.h"

namespace pelorin::profiles {

ActiveHardwareProfiles ActiveHardwareProfiles::fromJson(const QJsonValue& value) {
  QList<HardwareProfile> profiles;
  if (!value.isArray()) return ActiveHardwareProfiles();
  for (const QJsonValue& entry : value.toArray())
    if (auto profile = HardwareProfile::fromJson(entry)) profiles.append(std::move(*profile));
  return ActiveHardwareProfiles(std::move(profiles));
}

QJsonArray ActiveHardwareProfiles::toJson() const {
  QJsonArray array;
  for (const HardwareProfile& profile : profiles_) array.append(profile.toJson());
  return array;
}

// Scans in list order and returns a copy. fromJson() keeps entries that share an id, so the
// earliest one wins.
std::optional<HardwareProfile> ActiveHardwareProfiles::find(const QString& id) const {
  for (const HardwareProfile& profile : profiles_)
    if (profile.id() == id) return profile;
  return std::nullopt;
}

}  // namespace pelorin::profiles
