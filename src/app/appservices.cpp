#include "app/appservices.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMainWindow>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QVBoxLayout>

#include "account/accountclient.h"
#include "account/operatorsession.h"
#include "app/captureservice.h"
#include "app/hostbridge.h"
#include "app/leftbehindnotice.h"
#include "app/screens.h"
#include "city/citydata.h"
#include "core/clock.h"
#include "core/paths.h"
#include "deck/gamepad/sdlgamepads.h"
#ifdef PELORIN_TEST_GAMEPAD_HOOK
#include "app/testpadhook.h"
#endif
#include "host/services/hostservices.h"
#include "host/services/httpservice.h"
#include "hub/socketio/linger.h"
#include "hub/stopcourier.h"
#include "pelorin/buildconfig.h"
#include "profiles/profilenotifications.h"
#include "shell/announcer.h"
#include "shell/approot.h"
#include "shell/approotwidget.h"
#include "shell/keyrepeat.h"
#include "shell/physicalkeys.h"
#include "shell/soundmanager.h"
#include "store/localstore.h"
#include "store/sessionstore.h"

namespace pelorin::app {

AppServices::AppServices(host::HostEnvironment& env) : env_(env), clock_(core::SystemClock::instance()) {
  // A held drive key must reach the deck as one press and one release, however busy the machine.
  shell::reportKeyRepeatAsPresses();
  // A key held before a deck opens, or across its links, must be pressed again to start anything.
  physicalKeys_ = std::make_unique<shell::PhysicalKeys>();
  gamepads_ = std::make_unique<deck::gamepad::SdlGamepads>(clock_, core::dataDir() + "/gamecontrollerdb.txt");
#ifdef PELORIN_TEST_GAMEPAD_HOOK
  testPad_ = TestPadHook::fromEnvironment();
#endif
  localStore_ = std::make_unique<store::LocalStore>(store::LocalStore::defaultPath());
  sessionStore_ = std::make_unique<store::SessionStore>();

  host::HostServicesSetup setup;
  setup.links = env_.links;
  host_ = std::make_unique<host::HostServices>(setup);
  capture_ = std::make_shared<CaptureService>(clock_, *localStore_);
  capture_->installHostService(*host_);
  host::HostCommands* commands = env_.commands;
  host_->setHandler(QLatin1String(host::area::kCommand), QStringLiteral("exit_app"),
                    [commands](const QVariantMap&, const host::HostChannel&, host::HostCallback done) {
                      done(host::HostReply::success());
                      commands->exitApp();
                    });

  network_ = std::make_unique<QNetworkAccessManager>();
  if (QNetworkCookieJar* jar = host_->http()->cookieJar()) {
    QObject* owner = jar->parent();  // the manager must not take the host's jar over
    network_->setCookieJar(jar);
    jar->setParent(owner);
  }

  sound_ = std::make_unique<shell::SoundManager>(shell::createQtAudioOutput(), qApp);
  accountClient_ = std::make_unique<account::AccountClient>(*localStore_, clock_, host_.get(),
                                                            account::AccountClient::Endpoints::fromBuild());
  account::OperatorSession::Setup sessionSetup{localStore_.get(),
                                               sessionStore_.get(),
                                               accountClient_.get(),
                                               host_.get(),
                                               &clock_,
                                               QUrl(QString::fromLatin1(build::kSignInUrl)),
                                               [](const QUrl& url) { return QDesktopServices::openUrl(url); }};
  session_ = std::make_unique<account::OperatorSession>(sessionSetup);
  profileNotifications_ = std::make_unique<profiles::ProfileNotifications>();
  bridge_ = std::make_unique<HostBridge>(*host_, *env_.commands, *env_.window);
  cityMapView_ = std::make_unique<city::CityMapView>();
  root_ = std::make_unique<shell::AppRoot>(*localStore_, *session_, *sound_, clock_, bridge_.get());
  announcer_ = std::make_unique<shell::Announcer>(clock_);
  rootWidget_ = std::make_unique<shell::AppRootWidget>(*root_, registerScreens(*this));
  // The window holds the screens below a strip that shows only while a robot left behind may
  // still be moving.
  frame_ = std::make_unique<QWidget>();
  frame_->setObjectName(QStringLiteral("consoleFrame"));
  auto* column = new QVBoxLayout(frame_.get());
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new LeftBehindNotice(frame_.get()));
  column->addWidget(rootWidget_.get(), 1);
  announcer_->attach(frame_.get());

  // The root's first pass runs once the menu is on screen.
  QMetaObject::invokeMethod(
      rootWidget_.get(),
      [this] {
        root_->start();
        rootWidget_->focusScreen();
      },
      Qt::QueuedConnection);
}

AppServices::~AppServices() {
  // Screens first: a deck's teardown sends its stops through its link.
  rootWidget_.reset();
  // Robots left while the hub was out of reach: their couriers get a last chance (bounded, within
  // the termination signals' deadline).
  hub::StopCourier::drain(kCourierDrainMs);
  // What the links sent last still goes out (bounded), while the application exists.
  sio::Linger::drain();
}

QWidget* AppServices::centralWidget() {
  return frame_.get();
}

}  // namespace pelorin::app
