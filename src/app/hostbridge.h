#pragma once

#include "shell/approot.h"

namespace pelorin::host {
class HostCommands;
class HostServices;
}  // namespace pelorin::host

class QMainWindow;

namespace pelorin::app {

// The root's way out, through the host's permission set: the program's own exit_app is granted
// to the main window; destroying the window is not.
class HostBridge final : public shell::RootHost {
 public:
  HostBridge(host::HostServices& services, host::HostCommands& commands, QMainWindow& window);
  bool exitApp() override;
  bool destroyCurrentWindow() override;
  void closeOwnWindow() override;

 private:
  bool allowed(const char* area, const char* operation) const;

  host::HostServices& services_;
  host::HostCommands& commands_;
  QMainWindow& window_;
};

}  // namespace pelorin::app
