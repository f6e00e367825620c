#pragma once

#include <QWidget>

namespace pelorin::shell {
class AppRoot;
}

namespace pelorin::app {

// A screen that is not built yet: its title, a caption and the way back.
class PlaceholderScreen : public QWidget {
  Q_OBJECT
 public:
  PlaceholderScreen(shell::AppRoot& root, const QString& title, const QString& caption, QWidget* parent = nullptr);
};

}  // namespace pelorin::app
