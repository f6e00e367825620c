/*
 * Restarts the program in two stages. restart() checks and stores the program path, registers
 * startPendingCopy() as a post routine and asks the event loop to exit; Qt runs that routine while
 * the application object is destroyed, and it starts the stored program detached.
 */
#include "host/services/processcontrol.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include "core/logging.h"
#include "host/services/outsideenvironment.h"

namespace pelorin::host {
namespace {

QString& pendingProgram() {
  static QString program;
  return program;
}

void startPendingCopy() {
  const QString program = pendingProgram();
  if (program.isEmpty()) return;
  // The new copy starts as from the desktop: an AppImage's start script sets its own again.
  QProcess copy;
  copy.setProgram(program);
  copy.setProcessEnvironment(outsideEnvironment());
  if (!copy.startDetached()) {
    qCWarning(lcHost) << "restart: the new copy could not be started";
  }
}

}  // namespace

QString SystemProcessControl::programPath() {
  const QString image = qEnvironmentVariable("APPIMAGE");
  // An APPIMAGE that names no executable file falls back to the running binary's path.
  if (!image.isEmpty() && QFileInfo(image).isExecutable()) return image;
  return QCoreApplication::applicationFilePath();
}

QString SystemProcessControl::restart() {
  if (!QCoreApplication::instance()) return QStringLiteral("no application to restart");
  const QString program = programPath();
  if (program.isEmpty() || !QFileInfo(program).isExecutable()) {
    return QStringLiteral("the program file could not be found");
  }
  static bool registered = false;
  pendingProgram() = program;
  // Qt runs a routine once per registration, so a repeated restart() only replaces the stored path
  // and still starts one copy.
  if (!registered) {
    registered = true;
    qAddPostRoutine(startPendingCopy);
  }
  qCInfo(lcHost) << "restarting";
  QCoreApplication::exit(0);
  return {};
}

}  // namespace pelorin::host
