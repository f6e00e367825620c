#pragma once

#include <QList>
#include <QWidget>

#include "deck/gamepad/gamepadmapping.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace pelorin::deck::gamepad {

class GamepadEditorModel;
class SdlGamepads;

// One drive axis drawn: input across, output up; the dead zone shaded, the curve, the threshold
// and its release line, and where the stick is now. The curve is built once per mapping change;
// a new reading only moves the dot.
class AxisCurveView final : public QWidget {
  Q_OBJECT
 public:
  explicit AxisCurveView(QString title, QWidget* parent = nullptr);
  void setShape(const AxisShape& shape, double threshold, double hysteresis);
  void setReading(double unit);
  QSize sizeHint() const override { return {180, 150}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
  AxisShape shape_;
  double threshold_ = 0.5;
  double hysteresis_ = 0.15;
  double unit_ = 0;
};

// The GAMEPAD tab of the setup editor: the attached pads, the live raw and shaped value of every
// axis and button of the driving pad, the drive axes' curves, and the mapping of the shown profile
// (edited from the keyboard, or from the pad with LEARN) with APPLY.
class GamepadSetupPage final : public QWidget {
  Q_OBJECT
 public:
  GamepadSetupPage(GamepadEditorModel& model, SdlGamepads& pads, QWidget* parent = nullptr);

  QPushButton* applyButton() const { return apply_; }
  QComboBox* profileCombo() const { return profile_; }
  // The reading shown (tests).
  QString axisText(int axis) const;

 private:
  void refresh();
  void showReading();

  GamepadEditorModel& model_;
  SdlGamepads& pads_;
  QLabel* padList_;
  QComboBox* profile_;
  QPushButton* add_;
  QPushButton* remove_;
  QPushButton* apply_;
  QLabel* liveNote_;
  QComboBox* drive_;
  QList<QSpinBox*> deadZone_;
  QList<QSpinBox*> expo_;
  QList<QCheckBox*> invert_;
  QSpinBox* threshold_;
  QSpinBox* hysteresis_;
  QCheckBox* deflectionPower_;
  QComboBox* brake_;
  QComboBox* deadMan_;
  QPushButton* learnBrake_;
  QPushButton* learnDeadMan_;
  QList<std::pair<QString, QComboBox*>> buttonKeys_;
  QList<QLabel*> axisLabels_;
  QList<QLabel*> buttonLabels_;
  QList<AxisCurveView*> curves_;
  PadState shown_;
  bool shownValid_ = false;
};

}  // namespace pelorin::deck::gamepad
