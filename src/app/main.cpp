// PELORIN: the operator console. The host runs the process; the composition root builds the UI.
#include <QApplication>

#include "app/appservices.h"
#include "host/allocatorpolicy.h"
#include "host/desktopintegration.h"
#include "host/hostprocess.h"
#include "shell/theme.h"

int main(int argc, char** argv) {
  using namespace pelorin;
  host::keepLargeBlocksInOwnMappings();  // before any thread: decoded frames go back when freed
  if (const auto status = host::runDesktopIntegrationCommand(argc, argv)) return *status;
  return host::runHost(argc, argv, [](host::HostEnvironment& env) -> std::unique_ptr<host::HostUi> {
    qApp->setStyleSheet(shell::theme::load());
    return std::make_unique<app::AppServices>(env);
  });
}
