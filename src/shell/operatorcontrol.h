#pragma once

#include <QPixmap>

#include "shell/cuebutton.h"

class QLabel;

namespace pelorin::shell {

class MainMenuModel;

// The operator control: avatar (or a user silhouette), kicker and title; checked while signed in.
class OperatorControl : public CueButton {
  Q_OBJECT
 public:
  explicit OperatorControl(SoundManager& sound, QWidget* parent = nullptr);

  // Shows the model's texts, and `avatar` when the model wants one and it is not null.
  void present(const MainMenuModel& model, const QPixmap& avatar);
  QString titleText() const;
  QString kickerText() const;
  bool showsAvatar() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 private:
  QLabel* picture_ = nullptr;
  QWidget* silhouette_ = nullptr;
  QLabel* kicker_ = nullptr;
  QLabel* title_ = nullptr;
};

}  // namespace pelorin::shell
