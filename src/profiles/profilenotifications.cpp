/*
 * Funnels both dispatch() forms into the one notified() signal, and gives listeners concerns() to
 * pick out their robot.
 */
#include "profiles/profilenotifications.h"

namespace pelorin::profiles {

void ProfileNotifications::dispatch(const QString& name, const QJsonObject& detail) {
  emit notified(name, detail);
}

void ProfileNotifications::dispatch(const QString& name, const QString& robotId) {
  dispatch(name, QJsonObject{{QStringLiteral("robotId"), robotId}});
}

// A "robotId" that is a number counts as naming no robot, so it concerns everyone.
bool ProfileNotifications::concerns(const QJsonObject& detail, const QString& robotId) {
  const QJsonValue named = detail.value(QLatin1String("robotId"));
  return !named.isString() || named.toString() == robotId;
}

}  // namespace pelorin::profiles
