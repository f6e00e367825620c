// PELORIN: the operator console. Wires the native host to the UI layer.
#include <QApplication>
#include <QDesktopServices>
#include <QMainWindow>

#include "account/accountclient.h"
#include "account/operatorsession.h"
#include "core/clock.h"
#include "core/logging.h"
#include "host/hostprocess.h"
#include "host/services/hostservices.h"
#include "pelorin/buildconfig.h"
#include "shell/approot.h"
#include "shell/approotwidget.h"
#include "shell/soundmanager.h"
#include "shell/theme.h"
#include "store/localstore.h"
#include "store/sessionstore.h"

namespace {

using namespace pelorin;

// The root's way out, through the host's permission set: the program's own exit_app is
// granted to the main window; destroying the window is not.
class HostBridge final : public shell::RootHost {
 public:
  HostBridge(host::HostServices& services, host::HostEnvironment& env) : services_(services), env_(env) {}
  bool exitApp() override {
    if (!allowed(host::area::kCommand, "exit_app")) return false;
    env_.commands->exitApp();
    return true;
  }
  bool destroyCurrentWindow() override {
    if (!allowed(host::area::kWindow, "destroy")) {
      qCWarning(lcShell).noquote() << host::kNotAllowedText << "window.destroy";
      return false;
    }
    env_.window->deleteLater();
    return true;
  }
  void closeOwnWindow() override { env_.window->close(); }

 private:
  bool allowed(const char* area, const char* operation) const {
    return services_.permissions().allows(services_.windowLabel(), QLatin1String(area), QLatin1String(operation));
  }
  host::HostServices& services_;
  host::HostEnvironment env_;
};

}  // namespace

int main(int argc, char** argv) {
  return host::runHost(argc, argv, [](host::HostEnvironment& env) -> QWidget* {
    qApp->setStyleSheet(shell::theme::load());
    QMainWindow* window = env.window;
    core::Clock& clock = core::SystemClock::instance();

    host::HostServicesSetup setup;
    setup.links = env.links;
    auto* services = new host::HostServices(setup, window);
    host::HostCommands* commands = env.commands;
    services->setHandler(QLatin1String(host::area::kCommand), QStringLiteral("exit_app"),
                         [commands](const QVariantMap&, const host::HostChannel&, host::HostCallback done) {
                           done(host::HostReply::success());
                           commands->exitApp();
                         });

    auto* localStore = new store::LocalStore(store::LocalStore::defaultPath(), window);
    auto* sessionStore = new store::SessionStore(window);
    auto* sound = new shell::SoundManager(shell::createQtAudioOutput(), qApp, window);
    auto* client = new account::AccountClient(*localStore, clock, services,
                                              account::AccountClient::Endpoints::fromBuild(), window);
    account::OperatorSession::Setup sessionSetup{localStore,
                                                 sessionStore,
                                                 client,
                                                 services,
                                                 &clock,
                                                 QUrl(QString::fromLatin1(build::kSignInUrl)),
                                                 [](const QUrl& url) { return QDesktopServices::openUrl(url); }};
    auto* session = new account::OperatorSession(sessionSetup, window);
    auto* bridge = new HostBridge(*services, env);
    QObject::connect(window, &QObject::destroyed, [bridge] { delete bridge; });
    auto* root = new shell::AppRoot(*localStore, *session, *sound, clock, bridge, window);
    auto* widget = new shell::AppRootWidget(*root);
    QMetaObject::invokeMethod(
        root,
        [root, widget] {
          root->start();
          widget->setFocus();
        },
        Qt::QueuedConnection);
    return widget;
  });
}
