#pragma once

#include <QWidget>

class QStackedLayout;
class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QNetworkAccessManager;

namespace pelorin::shell {

class AppRoot;

// Draws the root: the current screen filling the window, the CRT flicker on the menu and
// settings, and Escape at the window.
class AppRootWidget : public QWidget {
  Q_OBJECT
 public:
  explicit AppRootWidget(AppRoot& root, QWidget* parent = nullptr);

  QWidget* currentScreenWidget() const;
  bool flickering() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void showScreen();
  void rebuildDeckIfNeeded();
  void showMenu(bool shown);
  QWidget* makePlaceholder(const QString& title, const QString& caption);

  AppRoot& root_;
  QStackedLayout* stack_ = nullptr;
  QWidget* menuHolder_ = nullptr;
  QWidget* menu_ = nullptr;
  QNetworkAccessManager* network_ = nullptr;
  QWidget* deckHolder_ = nullptr;
  QWidget* deck_ = nullptr;
  QString deckForId_;
  QWidget* workshop_ = nullptr;
  QWidget* map_ = nullptr;
  QWidget* settings_ = nullptr;
  QWidget* empty_ = nullptr;
  QGraphicsOpacityEffect* flicker_ = nullptr;
  QPropertyAnimation* flickerAnimation_ = nullptr;
};

}  // namespace pelorin::shell
