/*
 * Replaces the AppImage file on disk with a new image held in memory. install() settles the
 * target, checks the package's first bytes and the existing file, then writes through QSaveFile,
 * so an error before commit() leaves the old file as it was. Every refusal comes back as text.
 */
#include "host/services/installer.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "core/logging.h"

namespace pelorin::host {

AppImageInstaller::AppImageInstaller(QString targetPath) : target_(std::move(targetPath)) {}

QString AppImageInstaller::targetPath() const {
  return target_.isEmpty() ? qEnvironmentVariable("APPIMAGE") : target_;
}

QString AppImageInstaller::install(const QByteArray& package, const QString& version) {
  const QString target = targetPath();
  if (target.isEmpty()) {
    return QStringLiteral("this build does not run from an AppImage and cannot replace itself");
  }
  // The literal is split because E is a hex digit and would otherwise be read as part of the \x7f
  // escape.
  if (!package.startsWith("\x7f"
                          "ELF")) {
    return QStringLiteral("the update package is not an executable image");
  }
  const QFileInfo info(target);
  if (!info.exists() || !info.isFile()) {
    return QStringLiteral("the program file to replace was not found");
  }
  // Read before commit() puts another file under this name; the old mode is gone after that.
  const QFileDevice::Permissions keep = info.permissions();

  QSaveFile file(target);
  file.setDirectWriteFallback(false);  // all or nothing
  if (!file.open(QIODevice::WriteOnly)) {
    return QStringLiteral("the program file cannot be replaced: ") + file.errorString();
  }
  if (file.write(package) != package.size()) {
    file.cancelWriting();
    return QStringLiteral("the update package could not be written: ") + file.errorString();
  }
  if (!file.commit()) {
    return QStringLiteral("the update package could not be written: ") + file.errorString();
  }
  QFile::setPermissions(
      target, keep | QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ReadOwner | QFileDevice::ReadUser);
  qCInfo(lcHost) << "update installed:" << version;
  return {};
}

}  // namespace pelorin::host
