#pragma once

#include <QHash>
#include <QString>
#include <QWidget>

#include <array>

#include "hub/hublink.h"

class QPushButton;
class QTouchEvent;

namespace pelorin::deck {

class DriveControls;

// The drive pad (Up, Left, Down, Right, in this order) and BRAKE, for the mouse and for touch.
// - Mouse: the main button on a pad button presses with the source "pointer:pad-<direction>";
//   letting go, or leaving the button, releases it. BRAKE holds the brake while pressed.
// - A click on BRAKE without a pointer (an assistive tool's) engages the brake and lets the
//   controls release it shortly after.
// - Touch: each touch point is its own source ("touch:<device>:<point>"), so two fingers hold
//   two directions. A point belongs to the button it first touched until it lifts, wherever it
//   slides; its lift releases it. A TouchEnd releases whatever touch the button still holds, a
//   TouchCancel every touch source the pad started. The first finger on BRAKE holds the brake
//   until it lifts or the touch is cancelled.
// The buttons never take the focus (Space is the brake) and have no context menu. They light
// while their direction is active or the brake is engaged; the panel redraws only on the
// controls' changed(), and only what differs.
class DrivePad final : public QWidget {
  Q_OBJECT
 public:
  // `controls` outlives the pad.
  explicit DrivePad(DriveControls& controls, QWidget* parent = nullptr);

  QPushButton* button(hub::Direction direction) const { return pad_[static_cast<std::size_t>(direction)]; }
  QPushButton* brake() const { return brake_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void touchPad(hub::Direction direction, QTouchEvent& event);
  void touchBrake(QTouchEvent& event);
  void cancelTouches();

  DriveControls& controls_;
  std::array<QPushButton*, 4> pad_{};
  QPushButton* brake_ = nullptr;
  QHash<QString, hub::Direction> touches_;  // touch source -> the pad button it pressed
  QString brakeTouch_;                      // the touch source that holds the brake
  bool brakeByMouse_ = false;               // the button's press came from the mouse
};

}  // namespace pelorin::deck
