#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include "profiles/hardwareprofile.h"

namespace pelorin::profiles {

// A robot's current list of hardware profiles. It is the robot's: replaced whole whenever a newer
// copy arrives (the hub's announcement or the asset record), never edited entry by entry.
// Invariant: every entry has a text id.
class ActiveHardwareProfiles {
 public:
  ActiveHardwareProfiles() = default;
  explicit ActiveHardwareProfiles(QList<HardwareProfile> profiles) : profiles_(std::move(profiles)) {}

  // The entries of a JSON array that are objects with a text "id", in order; a value that is not
  // an array gives the empty list. Used for stored lists, the hub's "rules" and the asset
  // record's "pin_automations".
  static ActiveHardwareProfiles fromJson(const QJsonValue& value);
  QJsonArray toJson() const;

  const QList<HardwareProfile>& profiles() const { return profiles_; }
  bool isEmpty() const { return profiles_.isEmpty(); }
  qsizetype size() const { return profiles_.size(); }

  // The first profile with this id, or nothing: a bound id that the robot does not publish.
  std::optional<HardwareProfile> find(const QString& id) const;
  bool contains(const QString& id) const { return find(id).has_value(); }

  bool operator==(const ActiveHardwareProfiles&) const = default;

 private:
  QList<HardwareProfile> profiles_;
};

}  // namespace pelorin::profiles
