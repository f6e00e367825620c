/*
 * Remembers started profiles in a list searched from the front, with at most one entry per holder:
 * start() drops the holder's old entry before it appends, so a holder that starts again moves to
 * the end.
 */
#include "hub/startedprofiles.h"

#include "profiles/builtincontrols.h"

namespace pelorin::hub {

void StartedProfiles::start(const QString& holder, const QString& profileId) {
  forget(holder);
  entries_.append({holder, profileId});
}

std::optional<QString> StartedProfiles::profileOf(const QString& holder) const {
  for (const Entry& e : entries_)
    if (e.holder == holder) return e.profileId;
  return std::nullopt;
}

void StartedProfiles::forget(const QString& holder) {
  entries_.removeIf([&](const Entry& e) { return e.holder == holder; });
}

bool StartedProfiles::mayBeMoving() const {
  // An empty list, or one with the brake alone, counts as still.
  const QLatin1String brake(profiles::controls::kMotionBrake);
  for (const Entry& e : entries_)
    if (e.holder != brake) return true;
  return false;
}

}  // namespace pelorin::hub
