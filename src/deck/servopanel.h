#pragma once

#include <QWidget>

class QLabel;
class QSlider;

namespace pelorin::deck {

class DriveControls;
class KeyCapGroup;

// The deck's servo: the two-position rocker, or, when the robot's layout asks for the angle
// slider, "SERVO" with the angle ("090°"), a 0..180 slider and its scale. The slider is usable
// only while the controls hold a hold-mode servo profile for the angle; otherwise its tooltip
// says how to get one and a status reads UNAVAILABLE or UNBOUND. Inputs go to the drive
// controls; the panel shows what they then hold, and redraws only on their changed().
class ServoPanel final : public QWidget {
  Q_OBJECT
 public:
  // `controls` outlives the panel.
  explicit ServoPanel(DriveControls& controls, QWidget* parent = nullptr);

  KeyCapGroup* rocker() const { return rocker_; }
  QSlider* slider() const { return slider_; }
  QLabel* angleText() const { return angle_; }
  QLabel* statusText() const { return status_; }

 private:
  void refresh();

  DriveControls& controls_;
  KeyCapGroup* rocker_ = nullptr;
  QWidget* sliderBox_ = nullptr;
  QSlider* slider_ = nullptr;
  QLabel* angle_ = nullptr;
  QLabel* status_ = nullptr;
};

}  // namespace pelorin::deck
