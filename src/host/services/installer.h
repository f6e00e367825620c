#pragma once

#include <QByteArray>
#include <QString>

namespace pelorin::host {

// Puts a verified update package in place of the running program.
class Installer {
 public:
  virtual ~Installer() = default;
  // Returns an empty string on success, else the reason. Only ever given packages whose
  // signature has been verified.
  virtual QString install(const QByteArray& package, const QString& version) = 0;
};

// Why `package` is not an AppImage for this machine, or empty when it is one: an ELF program of
// this machine's kind followed, where its last section or segment ends, by a SquashFS image
// that is all there (its superblock's byte count fits in the file).
QString appImageProblem(const QByteArray& package);

// Linux form: the program ships as one AppImage file. The package (itself an AppImage, an ELF
// executable) replaces that file atomically: it is written beside it and renamed over it, with
// the old file's permissions and the executable bits kept; a package that is not an AppImage
// (appImageProblem) is refused and the file stays as it was. The caller then restarts the
// program. A build not running from an AppImage (APPIMAGE unset) refuses: such installs
// belong to the system's package manager.
class AppImageInstaller final : public Installer {
 public:
  // `targetPath` empty: the running AppImage (APPIMAGE).
  explicit AppImageInstaller(QString targetPath = {});
  QString install(const QByteArray& package, const QString& version) override;
  QString targetPath() const;

 private:
  QString target_;
};

}  // namespace pelorin::host
