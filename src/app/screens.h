#pragma once

#include "shell/screenfactories.h"

namespace pelorin::app {

class AppServices;

// One factory per screen, each building its screen from the services.
shell::ScreenFactories registerScreens(AppServices& services);

}  // namespace pelorin::app
