#include "app/screens.h"

#include "app/appservices.h"
#include "app/placeholderscreen.h"
#include "city/citymapscreen.h"
#include "settings/settingsscreen.h"
#include "shell/approot.h"
#include "shell/mainmenuscreen.h"
#include "store/localstore.h"
#include "workshop/workshopgate.h"

namespace pelorin::app {

shell::ScreenFactories registerScreens(AppServices& services) {
  shell::ScreenFactories screens;
  shell::AppRoot& root = services.root();
  screens.add(shell::Screen::Menu, [&services, &root](QWidget* parent) {
    return std::make_unique<shell::MainMenuScreen>(root, services.clock(), &services.hostServices(), parent);
  });
  screens.add(shell::Screen::Deck, [&root](QWidget* parent) {
    const auto robot = root.activeBrontal();
    const QString caption = robot ? robot->name.toUpper() + QStringLiteral(" // ") + robot->id.toUpper() : QString();
    return std::make_unique<PlaceholderScreen>(root, QStringLiteral("BRONTAL CONTROL"), caption, parent);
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
