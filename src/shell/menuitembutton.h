#pragma once

#include <QVariantAnimation>

#include "shell/cuebutton.h"

class QLabel;

namespace pelorin::shell {

// One item of the main menu: title, one-line description and a marker line. Hovering or
// focusing it brightens it and shifts it 12 px to the right; a danger item lights in red.
class MenuItemButton : public CueButton {
  Q_OBJECT
 public:
  MenuItemButton(const QString& title, const QString& description, bool danger, SoundManager& sound, bool reducedMotion,
                 QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool isLit() const { return lit_; }
  // 0 (wide), 1 or 2 (narrow): smaller type on narrower windows.
  void setDensity(int density);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void setLit(bool on);

  bool danger_;
  bool lit_ = false;
  qreal offset_ = 0;
  QLabel* title_ = nullptr;
  QLabel* description_ = nullptr;
  QVariantAnimation shift_;
};

}  // namespace pelorin::shell
