#pragma once

#include <QWidget>

#include <functional>
#include <map>
#include <memory>

#include "shell/approot.h"

namespace pelorin::shell {

// How each screen's widget is made. The composition root registers one factory per screen; the
// root widget calls it each time the screen is entered and destroys the widget when the screen is
// left, before the next one is made.
class ScreenFactories {
 public:
  using Factory = std::function<std::unique_ptr<QWidget>(QWidget* parent)>;

  void add(Screen screen, Factory factory) { factories_[screen] = std::move(factory); }
  // Null when no factory is registered for the screen (then only the background shows).
  std::unique_ptr<QWidget> create(Screen screen, QWidget* parent) const {
    const auto it = factories_.find(screen);
    return it == factories_.end() ? nullptr : it->second(parent);
  }

 private:
  std::map<Screen, Factory> factories_;
};

}  // namespace pelorin::shell
