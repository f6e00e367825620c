#include "app/hostbridge.h"

#include <QMainWindow>

#include "core/logging.h"
#include "host/hostprocess.h"
#include "host/services/hostservices.h"

namespace pelorin::app {

HostBridge::HostBridge(host::HostServices& services, host::HostCommands& commands, QMainWindow& window)
    : services_(services), commands_(commands), window_(window) {}

bool HostBridge::exitApp() {
  if (!allowed(host::area::kCommand, "exit_app")) return false;
  commands_.exitApp();
  return true;
}

bool HostBridge::destroyCurrentWindow() {
  if (!allowed(host::area::kWindow, "destroy")) {
    qCWarning(lcShell).noquote() << host::kNotAllowedText << "window.destroy";
    return false;
  }
  // The main window lives on the host's stack: it is closed (the application ends with its last
  // window), never deleted from here.
  window_.close();
  return true;
}

void HostBridge::closeOwnWindow() {
  window_.close();
}

bool HostBridge::allowed(const char* area, const char* operation) const {
  return services_.permissions().allows(services_.windowLabel(), QLatin1String(area), QLatin1String(operation));
}

}  // namespace pelorin::app
