#pragma once

#include <QAbstractButton>

namespace pelorin::settings {

// An on/off switch, drawn as a track with a knob in its accent colour. Space or a click turns
// it (clicked(bool) carries the new state); setChecked() from the model says nothing.
class ToggleSwitch : public QAbstractButton {
  Q_OBJECT
 public:
  ToggleSwitch(const QString& accessibleName, const QColor& accent, QWidget* parent = nullptr, bool compact = false);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor accent_;
  bool compact_;
};

}  // namespace pelorin::settings
