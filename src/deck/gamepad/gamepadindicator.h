#pragma once

#include <QWidget>

namespace pelorin::deck {
class VideoBezel;
}

namespace pelorin::deck::gamepad {

class GamepadDrive;
class SdlGamepads;

// The pad on the head-up display: which pad drives (of how many), whether it is armed or waiting
// for its controls to rest, whether the dead-man button is held, and where the drive stick is.
// Shown only while a pad drives. A small opaque plate at the bottom of the picture: a change
// repaints only itself, and only when what it shows changed.
class GamepadIndicator final : public QWidget {
  Q_OBJECT
 public:
  GamepadIndicator(GamepadDrive& drive, SdlGamepads& pads, VideoBezel& bezel);

  QString statusText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void sync();
  void place();

  GamepadDrive& drive_;
  SdlGamepads& pads_;
  VideoBezel& bezel_;
  QString shownText_;
  QPoint shownDot_;
};

}  // namespace pelorin::deck::gamepad
