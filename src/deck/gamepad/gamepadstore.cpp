/*
 * Holds one operator's profiles in memory, read once at construction, and writes the whole set
 * back as a single JSON record after each accepted change. A missing record and a failed read both
 * start from the defaults, but after a failure save() does nothing, so changes then live only as
 * long as this object while the signals still go out.
 */
#include "deck/gamepad/gamepadstore.h"

#include <QJsonDocument>

#include "store/jsonread.h"
#include "store/keyvaluestore.h"

namespace pelorin::deck::gamepad {

GamepadStore::GamepadStore(store::KeyValueStore& store, QString operatorId, QObject* parent)
    : QObject(parent), store_(store), key_(gamepadProfilesKey(operatorId)) {
  const store::ReadResult r = store_.read(key_);
  // A record that could not be read is never overwritten.
  readFailed_ = r.status == store::ReadStatus::Failed;
  if (const auto o =
          store::json::parseObject(r.status == store::ReadStatus::Found ? std::optional(r.value) : std::nullopt))
    profiles_ = GamepadProfiles::fromJson(*o);
}

void GamepadStore::setProfiles(const QList<GamepadProfiles::Named>& profiles) {
  GamepadProfiles edited = profiles_;
  edited.profiles = profiles;
  // Through the stored form: names trimmed and unique, controls and numbers checked.
  const GamepadProfiles next = GamepadProfiles::fromJson(edited.toJson());
  // Compared after the round trip, so an edit that normalises to the present profiles neither
  // writes nor signals.
  if (next == profiles_) return;
  profiles_ = next;
  save();
  emit profilesChanged();
}

bool GamepadStore::apply(const QString& name) {
  if (!profiles_.apply(name)) return false;
  save();
  emit profilesChanged();
  emit liveChanged(profiles_.live);
  return true;
}

void GamepadStore::save() {
  if (readFailed_) return;
  store_.set(key_, QString::fromUtf8(QJsonDocument(profiles_.toJson()).toJson(QJsonDocument::Compact)));
}

}  // namespace pelorin::deck::gamepad
