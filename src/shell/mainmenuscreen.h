#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QLabel;

namespace pelorin::core {
class Clock;
}
namespace pelorin::host {
class HostServices;
}

namespace pelorin::shell {

class AppRoot;
class MainMenuModel;
class MenuItemButton;
class OperatorControl;
class PictureFetch;
class StatusPanel;

// The start screen: brand, operator control, the five menu items, the park status panel with
// the live clock and date, and the version line. The avatar is fetched through the host's HTTP
// service (its scope applies); with no host there is none.
class MainMenuScreen : public QWidget {
  Q_OBJECT
 public:
  MainMenuScreen(AppRoot& root, core::Clock& clock, host::HostServices* host, QWidget* parent = nullptr);
  ~MainMenuScreen() override;

  MainMenuModel& model() const { return *model_; }
  OperatorControl* operatorControl() const { return control_; }
  // Beside the operator control: the root's sign-in notice (hidden when there is none).
  QLabel* signInNotice() const { return signInNotice_; }
  QLabel* clockLabel() const;
  QLabel* dateLabel() const;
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
  // The hero picture under its gradients and scan lines, drawn once per size.
  void renderBackground();

  AppRoot& root_;
  MainMenuModel* model_ = nullptr;
  host::HostServices* host_ = nullptr;
  QPointer<PictureFetch> avatarFetch_;
  QString avatarLoadedFor_;
  QPixmap avatar_;
  QPixmap hero_;
  QPixmap background_;
  OperatorControl* control_ = nullptr;
  QLabel* signInNotice_ = nullptr;
  StatusPanel* panel_ = nullptr;
  QLabel* brandName_ = nullptr;
  QLabel* brandSubtitle_ = nullptr;
  QWidget* items_ = nullptr;
  QList<MenuItemButton*> itemButtons_;
  bool reducedMotion_ = false;
  int density_ = -1;
};

}  // namespace pelorin::shell
