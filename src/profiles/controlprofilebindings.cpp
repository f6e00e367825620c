#include "profiles/controlprofilebindings.h"

namespace pelorin::profiles {

ControlProfileBindings ControlProfileBindings::fromJson(const QJsonValue& value) {
  ControlProfileBindings bindings;
  if (!value.isObject()) return bindings;
  const QJsonObject obj = value.toObject();
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    // Anything but a non-empty text binds nothing: a number or null must never reach the hub as a
    // profile id, and an empty text must not count as a binding (it would block the servo migration).
    if (it.value().isString() && !it.value().toString().isEmpty())
      bindings.entries_.insert(it.key(), it.value().toString());
  }
  return bindings;
}

QJsonObject ControlProfileBindings::toJson() const {
  QJsonObject obj;
  for (auto it = entries_.begin(); it != entries_.end(); ++it) obj.insert(it.key(), it.value());
  return obj;
}

void ControlProfileBindings::set(const QString& controlId, const QString& profileId) {
  if (profileId.isEmpty())
    entries_.remove(controlId);
  else
    entries_.insert(controlId, profileId);
}

}  // namespace pelorin::profiles
