#pragma once

#include <QColor>
#include <QWidget>

class QBoxLayout;
class QLabel;

namespace pelorin::settings {

class LevelSlider;
class ToggleSwitch;

// One audio output channel: its code, name and purpose, the state word and switch, and the
// output level with its slider and scale. A muted channel is drawn desaturated and dimmed.
class ChannelPanel : public QWidget {
  Q_OBJECT
 public:
  struct Texts {
    QString code;         // "CH-01 / AMBIENCE"
    QString title;        // "MUSIC"
    QString description;  // "Background soundtrack and menu atmosphere."
    QString switchName;   // "Enable background music"
    QString sliderName;   // "Music volume"
  };
  ChannelPanel(const Texts& texts, const QColor& accent, QWidget* parent = nullptr);

  // Shows the channel's state (no signal).
  void setChannel(bool enabled, int level);
  // Side by side (wide) or stacked (narrow); descriptions hidden on the smallest screens.
  void setStacked(bool stacked);
  void setDescriptionsShown(bool shown);

  ToggleSwitch* toggle() const { return toggle_; }
  LevelSlider* slider() const { return slider_; }
  QLabel* valueLabel() const { return value_; }
  QLabel* stateLabel() const { return state_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor accent_;
  bool enabled_ = true;
  QBoxLayout* row_ = nullptr;
  QLabel* code_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* description_ = nullptr;
  QLabel* state_ = nullptr;
  QLabel* value_ = nullptr;
  ToggleSwitch* toggle_ = nullptr;
  LevelSlider* slider_ = nullptr;
};

}  // namespace pelorin::settings
