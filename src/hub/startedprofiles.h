#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace pelorin::hub {

// The profiles this console has switched on and not yet switched off, each under the holder that
// started it (a built-in control id such as "motion.forward", or a deck key). A release switches
// off the profile that was started, whatever the holder's binding or the robot's profile list
// says by then. Kept across outages: what could not be switched off while the link was down is
// switched off when it is up again.
class StartedProfiles {
 public:
  struct Entry {
    QString holder;
    QString profileId;
  };

  // Records that `holder` started `profileId`, replacing what it held before.
  void start(const QString& holder, const QString& profileId);
  // The profile `holder` started, or nothing.
  std::optional<QString> profileOf(const QString& holder) const;
  void forget(const QString& holder);
  void clear() { entries_.clear(); }

  // In the order they were started.
  const QList<Entry>& entries() const { return entries_; }
  bool isEmpty() const { return entries_.isEmpty(); }
  // Whether something that moves the robot may still be on: a started direction or deck-held
  // profile whose stop has not gone out (the brake holds the robot still and does not count).
  bool mayBeMoving() const;

 private:
  QList<Entry> entries_;
};

}  // namespace pelorin::hub
