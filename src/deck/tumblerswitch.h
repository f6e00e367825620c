#pragma once

#include <QAbstractButton>

namespace pelorin::deck {

// A console toggle switch: its label, "ON" or "OFF", and a lever that sits right and glows
// while on. Its state is the model's: a click only reports the flip (clicked()), and the owner
// sets the state from the model afterwards, so a switch the model refuses (nothing configured)
// never shows as flipped. The keyboard reaches it with Tab (a click never leaves the focus on it)
// and flips it with Enter, as a click; Space stays the brake.
class TumblerSwitch final : public QAbstractButton {
  Q_OBJECT
 public:
  explicit TumblerSwitch(const QString& label, QWidget* parent = nullptr);

  // "ON" or "OFF", as shown.
  QString stateText() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
  void nextCheckState() override {}
};

}  // namespace pelorin::deck
