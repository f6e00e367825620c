// PELORIN: the operator console. Wires the native host to the UI layer.
#include <QApplication>
#include <QMainWindow>

#include "account/sessionapi.h"
#include "core/clock.h"
#include "core/logging.h"
#include "host/hostprocess.h"
#include "shell/approot.h"
#include "shell/approotwidget.h"
#include "shell/soundmanager.h"
#include "shell/theme.h"
#include "store/localstore.h"
#include "store/sessionstore.h"

namespace {

using namespace pelorin;

// The root's way out: the host's exit command; the window service is not granted to the UI.
class HostBridge final : public shell::RootHost {
 public:
  explicit HostBridge(host::HostEnvironment& env) : env_(env) {}
  bool exitApp() override {
    env_.commands->exitApp();
    return true;
  }
  bool destroyCurrentWindow() override {
    qCWarning(lcShell) << "window.destroy not allowed";
    return false;
  }
  void closeOwnWindow() override { env_.window->close(); }

 private:
  host::HostEnvironment env_;
};

}  // namespace

int main(int argc, char** argv) {
  return host::runHost(argc, argv, [](host::HostEnvironment& env) -> QWidget* {
    qApp->setStyleSheet(shell::theme::load());
    auto* window = env.window;
    auto* localStore = new store::LocalStore(store::LocalStore::defaultPath(), window);
    new store::SessionStore(window);
    auto* sound = new shell::SoundManager(shell::createQtAudioOutput(), qApp, window);
    auto* session = new account::SignedOutSession(window);
    auto* bridge = new HostBridge(env);
    auto* root = new shell::AppRoot(*localStore, *session, *sound, core::SystemClock::instance(), bridge, window);
    QObject::connect(window, &QObject::destroyed, [bridge] { delete bridge; });
    auto* widget = new shell::AppRootWidget(*root);
    QMetaObject::invokeMethod(root, [root, widget] {
      root->start();
      widget->setFocus();
    }, Qt::QueuedConnection);
    return widget;
  });
}
