#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>

namespace pelorin::profiles {

// Which hardware profile each built-in control fires, for one robot. A control without a binding
// has no entry. A binding may name a profile the robot no longer publishes; it stays.
class ControlProfileBindings {
 public:
  ControlProfileBindings() = default;

  // The members of a JSON object whose values are non-empty texts. Any other value leaves its
  // control unbound (and is not written back); a value that is not an object (an array, say)
  // gives no bindings. Member names are kept as stored, built-in control ids or not.
  static ControlProfileBindings fromJson(const QJsonValue& value);
  QJsonObject toJson() const;

  // The bound profile id, or "" when the control is unbound.
  QString profileFor(const QString& controlId) const { return entries_.value(controlId); }
  bool isBound(const QString& controlId) const { return entries_.contains(controlId); }

  // Binds `controlId` to `profileId`; an empty profile id removes the binding.
  void set(const QString& controlId, const QString& profileId);

  const QMap<QString, QString>& entries() const { return entries_; }

  bool operator==(const ControlProfileBindings&) const = default;

 private:
  QMap<QString, QString> entries_;
};

}  // namespace pelorin::profiles
