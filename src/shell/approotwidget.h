#pragma once

#include <QWidget>

#include <memory>

#include "shell/approot.h"
#include "shell/screenfactories.h"

class QVBoxLayout;

namespace pelorin::shell {

class CrtFlicker;

// Draws the root: the current screen filling the window, the CRT flicker on the menu and
// settings, and Escape at the window. A screen's widget exists only while the screen is shown:
// leaving it destroys it synchronously, before the next one is made, so its teardown (a deck's
// stop commands) runs first. A new deck is made for every change of the active robot; the
// workshop stays and follows the active robot itself.
class AppRootWidget : public QWidget {
  Q_OBJECT
 public:
  AppRootWidget(AppRoot& root, ScreenFactories factories, QWidget* parent = nullptr);
  ~AppRootWidget() override;

  // The widget of the current screen, or null while only the background shows.
  QWidget* currentScreenWidget() const { return screen_.get(); }
  bool flickering() const;
  CrtFlicker* flicker() const { return flicker_; }
  // The accessible name of the root (it holds the focus between screens): the screen's.
  static QString screenName(Screen screen);
  // The focus to the current screen's first named control, else to the root.
  void focusScreen();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void showScreen();

  AppRoot& root_;
  ScreenFactories factories_;
  QVBoxLayout* layout_ = nullptr;
  std::unique_ptr<QWidget> screen_;
  Screen shown_ = Screen::Menu;
  QString shownFor_;  // the robot a deck was made for
  CrtFlicker* flicker_ = nullptr;
};

}  // namespace pelorin::shell
