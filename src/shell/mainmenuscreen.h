#pragma once

#include <QLayout>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

class QLabel;
class QNetworkAccessManager;
class QNetworkReply;

namespace pelorin::core {
class Clock;
}

namespace pelorin::shell {

class AppRoot;
class MainMenuModel;
class MenuItemButton;
class OperatorControl;

// The start screen: brand, operator control, the five menu items, the park status panel with
// the live clock and date, and the version line.
class MainMenuScreen : public QWidget {
  Q_OBJECT
 public:
  MainMenuScreen(AppRoot& root, core::Clock& clock, QNetworkAccessManager* network, QWidget* parent = nullptr);
  ~MainMenuScreen() override;

  MainMenuModel& model() const { return *model_; }
  OperatorControl* operatorControl() const { return control_; }
  QLabel* clockLabel() const { return clock_; }
  QLabel* dateLabel() const { return date_; }
  bool reducedMotion() const { return reducedMotion_; }
  // Window widths of 1180 and 940 px and heights of 820 px tighten the layout.
  int density() const { return density_; }

  // The system's request for reduced motion (GTK's animation switch or QT_REDUCED_MOTION).
  static bool systemPrefersReducedMotion();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refreshOperator();
  void refreshClock();
  void loadAvatar();
  void applyDensity();
  QWidget* buildStatusPanel();

  AppRoot& root_;
  MainMenuModel* model_ = nullptr;
  QNetworkAccessManager* network_ = nullptr;
  QPointer<QNetworkReply> avatarReply_;
  QString avatarLoadedFor_;
  QPixmap hero_;
  OperatorControl* control_ = nullptr;
  QLabel* clock_ = nullptr;
  QLabel* date_ = nullptr;
  QLabel* brandName_ = nullptr;
  QLabel* brandSubtitle_ = nullptr;
  QWidget* panel_ = nullptr;
  QWidget* items_ = nullptr;
  QList<MenuItemButton*> itemButtons_;
  bool reducedMotion_ = false;
  int density_ = 0;
};

// The operator control: avatar (or a user silhouette), kicker and title; checked while signed in.
class OperatorControl : public QPushButton {
  Q_OBJECT
 public:
  OperatorControl(class SoundManager& sound, QWidget* parent = nullptr);
  void present(const MainMenuModel& model, const QPixmap& avatar);
  QString titleText() const;
  QString kickerText() const;
  bool showsAvatar() const;
  QSize sizeHint() const override { return layout()->sizeHint(); }
  QSize minimumSizeHint() const override { return layout()->minimumSize(); }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  SoundManager& sound_;
  QLabel* picture_ = nullptr;
  QWidget* silhouette_ = nullptr;
  QLabel* kicker_ = nullptr;
  QLabel* title_ = nullptr;
};

}  // namespace pelorin::shell
