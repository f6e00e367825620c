#pragma once

#include <memory>

#include "host/hostprocess.h"

class QNetworkAccessManager;
class QWidget;

namespace pelorin::core {
class Clock;
}
namespace pelorin::store {
class LocalStore;
class SessionStore;
}  // namespace pelorin::store
namespace pelorin::host {
class HostServices;
}
namespace pelorin::shell {
class AppRoot;
class AppRootWidget;
class Announcer;
class PhysicalKeys;
class SoundManager;
}  // namespace pelorin::shell
namespace pelorin::account {
class AccountClient;
class OperatorSession;
}  // namespace pelorin::account
namespace pelorin::profiles {
class ProfileNotifications;
}
namespace pelorin::city {
struct CityMapView;
}
namespace pelorin::deck::gamepad {
class SdlGamepads;
}

namespace pelorin::app {

class CaptureService;
class HostBridge;

// The composition root: every service of the console as a member, built in dependency order
// and destroyed in reverse order of declaration. The screens (inside the root widget) go first,
// so a deck's teardown still finds its link's network manager, the store and the host; then the
// closing connections get their last chance on the event loop; then the services, newest first.
class AppServices final : public host::HostUi {
 public:
  // At exit, how long robots left behind get to receive their stops (hub::StopCourier::drain).
  static constexpr int kCourierDrainMs = 1200;

  explicit AppServices(host::HostEnvironment& env);
  ~AppServices() override;

  QWidget* centralWidget() override;

  core::Clock& clock() const { return clock_; }
  // What the operator holds down on the keyboard, from the program's start. Outlives every screen.
  shell::PhysicalKeys& physicalKeys() const { return *physicalKeys_; }
  // The console's game controllers (SDL). Outlives every screen.
  deck::gamepad::SdlGamepads& gamepads() const { return *gamepads_; }
  store::LocalStore& localStore() const { return *localStore_; }
  host::HostServices& hostServices() const { return *host_; }
  // Polling requests of every hub link, with the host's cookie jar. Outlives every link.
  QNetworkAccessManager& network() const { return *network_; }
  shell::SoundManager& sound() const { return *sound_; }
  account::OperatorSession& session() const { return *session_; }
  account::AccountClient& accountClient() const { return *accountClient_; }
  profiles::ProfileNotifications& profileNotifications() const { return *profileNotifications_; }
  shell::AppRoot& root() const { return *root_; }
  // The map reopens as it was left, for the life of the program.
  city::CityMapView& cityMapView() const { return *cityMapView_; }
  // Recording and stills; every deck's peers hand it their streams.
  const std::shared_ptr<CaptureService>& capture() const { return capture_; }

 private:
  host::HostEnvironment env_;
  core::Clock& clock_;
  std::unique_ptr<shell::PhysicalKeys> physicalKeys_;
  std::unique_ptr<deck::gamepad::SdlGamepads> gamepads_;
  std::unique_ptr<QObject> testPad_;  // TestPadHook: development builds, on request only
  std::unique_ptr<store::LocalStore> localStore_;
  std::unique_ptr<store::SessionStore> sessionStore_;
  std::unique_ptr<host::HostServices> host_;
  std::unique_ptr<QNetworkAccessManager> network_;
  std::unique_ptr<shell::SoundManager> sound_;
  std::unique_ptr<account::AccountClient> accountClient_;
  std::unique_ptr<account::OperatorSession> session_;
  std::unique_ptr<profiles::ProfileNotifications> profileNotifications_;
  std::unique_ptr<HostBridge> bridge_;
  std::unique_ptr<city::CityMapView> cityMapView_;
  std::shared_ptr<CaptureService> capture_;
  std::unique_ptr<shell::AppRoot> root_;
  // What a screen reader is told (the screens find it through the window); outlives them.
  std::unique_ptr<shell::Announcer> announcer_;
  // The window's content: the left-behind notice above the root widget (destroyed after it).
  std::unique_ptr<QWidget> frame_;
  std::unique_ptr<shell::AppRootWidget> rootWidget_;
};

}  // namespace pelorin::app
