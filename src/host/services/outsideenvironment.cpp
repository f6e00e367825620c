/*
 * Undoes the image's changes on a copy while reading the unchanged original, so no removal hides a
 * value still to be looked up.
 */
#include "host/services/outsideenvironment.h"

#include <QStringList>

namespace pelorin::host {

QProcessEnvironment outsideEnvironment(const QProcessEnvironment& inside) {
  const QString listKey = QStringLiteral("PELORIN_BUNDLE_ENV");
  if (!inside.contains(listKey)) return inside;
  QProcessEnvironment outside = inside;
  const QString prefix = QStringLiteral("PELORIN_OUTSIDE_");
  for (const QString& name : inside.value(listKey).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    // Presence decides, not content: a saved value that is empty is given back as empty, not
    // removed.
    if (inside.contains(prefix + name)) {
      outside.insert(name, inside.value(prefix + name));
    } else {
      outside.remove(name);
    }
  }
  for (const QString& key : inside.keys()) {
    if (key.startsWith(prefix)) outside.remove(key);
  }
  for (const char* name : {"PELORIN_BUNDLE_ENV", "APPDIR", "ARGV0", "OWD"}) outside.remove(QLatin1String(name));
  return outside;
}

}  // namespace pelorin::host
