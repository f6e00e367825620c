/*
 * Locates the per-user data folder and narrows permissions on folders and files to their owner.
 */
#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "pelorin/buildconfig.h"

namespace pelorin::core {

QString dataDir() {
  QString dir = qEnvironmentVariable("PELORIN_DATA_DIR");
  if (dir.isEmpty()) {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // writableLocation() gives an empty string when it cannot determine a location.
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/share");
    dir = base + QLatin1Char('/') + QLatin1String(build::kAppIdentifier);
  }
  // Applies to an overridden folder as well, and to one that already exists: mkpath() succeeds for
  // it and its mode is then narrowed.
  ensurePrivateDir(dir);
  return dir;
}

bool ensurePrivateDir(const QString& path) {
  if (!QDir().mkpath(path)) return false;
  return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                         QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

bool makeFilePrivate(const QString& path) {
  return QFile::setPermissions(
      path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
}

}  // namespace pelorin::core
