#include "app/screens.h"

#include <QPointer>

#include "account/sessionapi.h"
#include "account/token.h"
#include "app/appservices.h"
#include "app/captureservice.h"
#include "app/deckmedia.h"
#include "app/placeholderscreen.h"
#include "city/citymapscreen.h"
#include "core/clock.h"
#include "deck/deckmodel.h"
#include "deck/deckscreen.h"
#include "deck/gamepad/gamepaddrive.h"
#include "deck/gamepad/gamepadeditormodel.h"
#include "deck/gamepad/gamepadindicator.h"
#include "deck/gamepad/gamepadsetuppage.h"
#include "deck/gamepad/gamepadstore.h"
#include "deck/gamepad/sdlgamepads.h"
#include "deck/hubdecklink.h"
#include "hub/profileintake.h"
#include "hub/stopcourier.h"
#include "profiles/profilestorage.h"
#include "settings/settingsscreen.h"
#include "shell/approot.h"
#include "shell/mainmenuscreen.h"
#include "shell/soundmanager.h"
#include "store/localstore.h"
#include "workshop/workshopgate.h"

namespace pelorin::app {

namespace {

// The deck for the active robot. Its links are real hub links; the robot's hardware profiles and
// board come in through one profile intake per deck (the hub's `hardware_profiles`, and the asset
// record once at open). Each link gets its own audio/video session (WebRTC through GStreamer) for
// "p4" robots; others stay on the JPEG path.
std::unique_ptr<QWidget> makeDeckScreen(AppServices& services, shell::AppRoot& root, QWidget* parent) {
  const auto robot = root.activeBrontal();
  if (!robot) return nullptr;
  const account::SessionApi& session = root.session();
  deck::DeckInputs in;
  in.brontal = *robot;
  in.robots = session.robots();
  in.hubUrl = root.settings().hubUrl;
  in.crtOverlay = root.settings().crtOverlay;
  in.operatorName = session.operatorName();
  in.operatorAvatarUrl = session.avatarUrl();
  in.authToken = session.authToken();
  in.desktopMicrophoneLabel = root.settings().desktopMicrophoneLabel;

  struct Intake {
    std::unique_ptr<profiles::ProfileStorage> storage;
    std::unique_ptr<hub::ProfileIntake> intake;
    QPointer<deck::DeckModel> model;
  };
  auto intake = std::make_shared<Intake>();
  const QString robotId = robot->id;
  media::GstMediaPeer::Options peerOptions;
  peerOptions.tap = services.capture();
  deck::DeckMediaFactory mediaFactory =
      makeDeckMediaFactory(services.clock(), core::SystemClock::instance(), std::move(peerOptions));
  deck::DeckLinkFactory links = [&services, intake, robotId, mediaFactory](const hub::HubLinkSetup& setup,
                                                                           const deck::DeckMediaSetup& media,
                                                                           core::DeckLog& log) {
    if (!intake->intake) {
      intake->storage =
          std::make_unique<profiles::ProfileStorage>(services.localStore(), services.profileNotifications());
      intake->intake = std::make_unique<hub::ProfileIntake>(robotId, services.localStore(), *intake->storage, log,
                                                            services.network());
      // The board named by the hub or the asset record is shown at once (optics labels, audio row).
      QObject::connect(intake->intake.get(), &hub::ProfileIntake::boardKindChanged, intake->intake.get(),
                       [holder = intake.get()](hub::MediaBoard kind) {
                         if (holder->model) holder->model->setBoardKind(kind);
                       });
      intake->intake->fetchAssetRecord();
    }
    return std::unique_ptr<deck::DeckLink>(std::make_unique<deck::HubDeckLink>(
        setup, services.clock(), log, services.network(), intake->intake.get(), mediaFactory, media));
  };
  auto model = std::make_unique<deck::DeckModel>(
      std::move(in), deck::DeckEnvironment{services.clock(), services.localStore(), services.profileNotifications(),
                                           std::move(links)});
  // A robot left while it may still be moving (the hub out of reach) gets its stops by courier.
  model->setStopsLeftBehind([&services](hub::HubLinkSetup setup) {
    hub::StopCourier::dispatch(std::move(setup), services.clock(), services.network());
  });
  // The intake may already know the board (a hub message or the asset record during the first
  // link's set-up); from now on each change reaches the model as it comes.
  intake->model = model.get();
  if (intake->intake) model->setBoardKind(intake->intake->boardKind());
  QObject::connect(
      model.get(), &deck::DeckModel::backRequested, &root, [&root] { root.back(); }, Qt::QueuedConnection);
  QObject::connect(
      model.get(), &deck::DeckModel::signInRejected, &root, [&root] { root.signInRejected(); }, Qt::QueuedConnection);
  QObject::connect(
      model.get(), &deck::DeckModel::brontalSelected, &root, [&root](const QString& id) { root.selectBrontal(id); },
      Qt::QueuedConnection);
  // A roster, operator or token refreshed while the deck is open reaches the picker, the operator
  // card and the link (a new token builds a new link; the old one delivers its stops first).
  QObject::connect(&session, &account::SessionApi::changed, model.get(), [m = model.get(), &session] {
    m->setRobots(session.robots());
    m->setOperator(session.operatorName(), session.avatarUrl());
    if (session.isAuthenticated() && !session.authToken().isEmpty()) m->setAuthToken(session.authToken());
  });
  QObject::connect(&root, &shell::AppRoot::settingsChanged, model.get(), [m = model.get(), &root] {
    m->setCrtOverlay(root.settings().crtOverlay);
    m->setDesktopMicrophoneLabel(root.settings().desktopMicrophoneLabel);
    m->setHubUrl(root.settings().hubUrl);
  });
  // The driving gamepad, under the signed-in operator's applied mapping.
  auto* pad = new deck::gamepad::GamepadDrive(QStringLiteral("gamepad"), model.get());
  pad->setClock(services.clock());
  auto* padMappings = new deck::gamepad::GamepadStore(
      services.localStore(), account::tokenSubject(session.authToken()).value_or(QString()), pad);
  pad->setMapping(padMappings->live());
  QObject::connect(padMappings, &deck::gamepad::GamepadStore::liveChanged, pad,
                   &deck::gamepad::GamepadDrive::setMapping);
  model->addInputSource(pad);
  deck::gamepad::connectGamepad(services.gamepads(), *pad);
  auto screen = std::make_unique<deck::DeckScreen>(std::move(model), &root.sound(), parent, &services.hostServices(),
                                                   &services.physicalKeys());
  screen->attachCapture(*services.capture());
  new deck::gamepad::GamepadIndicator(*pad, services.gamepads(), screen->video());
  screen->setGamepadPageFactory([&services, padMappings] {
    auto* editor = new deck::gamepad::GamepadEditorModel(*padMappings);
    auto* page = new deck::gamepad::GamepadSetupPage(*editor, services.gamepads());
    editor->setParent(page);
    return page;
  });
  return screen;
}

}  // namespace

shell::ScreenFactories registerScreens(AppServices& services) {
  shell::ScreenFactories screens;
  shell::AppRoot& root = services.root();
  screens.add(shell::Screen::Menu, [&services, &root](QWidget* parent) {
    return std::make_unique<shell::MainMenuScreen>(root, services.clock(), &services.hostServices(), parent);
  });
  screens.add(shell::Screen::Deck, [&services, &root](QWidget* parent) -> std::unique_ptr<QWidget> {
    return makeDeckScreen(services, root, parent);
  });
  screens.add(shell::Screen::Workshop,
              [&root](QWidget* parent) { return std::make_unique<workshop::WorkshopGate>(root, parent); });
  screens.add(shell::Screen::CityMap, [&services, &root](QWidget* parent) {
    return std::make_unique<city::CityMapScreen>(root, services.cityMapView(), parent);
  });
  screens.add(shell::Screen::Settings, [&services, &root](QWidget* parent) {
    return std::make_unique<settings::SettingsScreen>(root, services.localStore(), &services.hostServices(),
                                                      services.accountClient(), parent);
  });
  return screens;
}

}  // namespace pelorin::app
