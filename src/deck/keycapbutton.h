#pragma once

#include <QColor>
#include <QRadioButton>

namespace pelorin::deck {

// One choice of a deck radio group, drawn as a console key cap (or, with a jewel colour, as a
// round lamp in that colour). Its checked state is the model's: a click only reports the choice
// (clicked()), and the owner sets the check from the model afterwards, so a choice the model
// refuses never shows as taken. The keyboard reaches it with Tab (a click never leaves the focus
// on it) and presses it with Enter, as a click; Space stays the brake and the arrow keys drive.
class KeyCapButton final : public QRadioButton {
  Q_OBJECT
 public:
  KeyCapButton(const QString& text, QWidget* parent = nullptr);
  // A round lamp in `colour` instead of a key cap (no text; give it an accessible name).
  void setJewel(const QColor& colour);
  QColor jewel() const { return jewel_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
  void nextCheckState() override {}

 private:
  QColor jewel_;
};

}  // namespace pelorin::deck
