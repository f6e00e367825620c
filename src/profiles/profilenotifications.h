#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

namespace pelorin::profiles {

// Sent after every write of a robot's active hardware profile list.
inline constexpr char kActiveHardwareProfilesChanged[] = "ostelmar:active-hardware-profiles";
// Sent after every write of a robot's control profile bindings.
inline constexpr char kControlProfileBindingsChanged[] = "ostelmar:control-profile-bindings";

// The in-process change notifications of the profile records, dispatched by name with a detail
// object that carries the robot id as "robotId". One instance is owned by the composition root
// and handed by reference to every writer and listener. Delivery is synchronous: listeners (on
// the UI thread, connected directly) have run before dispatch() returns. Other windows learn of
// writes through the store's own change notification instead.
class ProfileNotifications final : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  void dispatch(const QString& name, const QJsonObject& detail);
  // dispatch(name, {"robotId": robotId}).
  void dispatch(const QString& name, const QString& robotId);

  // Whether a notification concerns `robotId`: its detail names that robot, or names none
  // (no text "robotId"), which concerns every listener.
  static bool concerns(const QJsonObject& detail, const QString& robotId);

 signals:
  void notified(const QString& name, const QJsonObject& detail);
};

}  // namespace pelorin::profiles
