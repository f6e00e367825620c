#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "host/resourcetable.h"

class QMainWindow;
class QWidget;

namespace pelorin::host {

class SchemeLinks;

// What the host knows before anything runs: fixed at build time.
struct HostContext {
  QString productName;
  QString version;
  QString appIdentifier;
  QStringList schemes;
  QString mainWindowLabel;
  ResourceTable resources;
};

// Builds the context from the build settings and the resource table; on failure gives nothing
// and the reason in `error`.
std::optional<HostContext> buildHostContext(QString* error, const ResourceTable& resources = ResourceTable());

// Runs `work` on a thread with an 8 MiB stack and waits for it. False when the thread could not
// be created.
bool runOnLargeStack(const std::function<void()>& work);

// The host's own commands, callable from the UI.
class HostCommands : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // Asks the event loop to end the program with status 0. When there is no event loop to ask,
  // logs "failed to exit", cleans up and ends the process at once with status 0.
  void exitApp();
};

// Everything the UI layer receives from the host at start.
struct HostEnvironment {
  const HostContext* context = nullptr;
  SchemeLinks* links = nullptr;
  HostCommands* commands = nullptr;
  QMainWindow* window = nullptr;
};

// The UI layer as the host holds it. Destroyed when the event loop has ended, before the main
// window and the application object, so its own teardown still runs on a working application.
class HostUi {
 public:
  virtual ~HostUi() = default;
  // The widget that fills the main window; the UI keeps ownership.
  virtual QWidget* centralWidget() = 0;
};

// Builds the UI inside the main window.
using UiFactory = std::function<std::unique_ptr<HostUi>(HostEnvironment&)>;

// The process entry: context, single instance, scheme URL, main window, event loop.
// SIGTERM, SIGINT and SIGHUP end the event loop as exit_app does (TerminationSignals).
// Returns the exit status (0 after an orderly exit, a termination signal or a hand-over, 101 when
// start-up fails).
int runHost(int argc, char** argv, const UiFactory& buildUi);

}  // namespace pelorin::host
