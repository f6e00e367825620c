/*
 * Paints a checkable button as a rounded track whose knob sits left when off and right when on.
 * QAbstractButton keeps the checked state, and paintEvent() reads it afresh, so no copy can drift
 * from it.
 */
#include "settings/toggleswitch.h"

#include <QPainter>

#include "settings/settingsstyle.h"

namespace pelorin::settings {

ToggleSwitch::ToggleSwitch(const QString& accessibleName, const QColor& accent, QWidget* parent, bool compact)
    : QAbstractButton(parent), accent_(accent), compact_(compact) {
  setCheckable(true);
  setAccessibleName(accessibleName);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
}

QSize ToggleSwitch::sizeHint() const {
  return compact_ ? QSize(38, 20) : QSize(50, 26);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QSize hint = sizeHint();
  // The track keeps its hint size and is centred when a layout makes the widget larger.
  const QRectF track(QPointF((width() - hint.width()) / 2.0, (height() - hint.height()) / 2.0), QSizeF(hint));
  const qreal r = track.height() / 2.0;
  const bool on = isChecked();
  p.setPen(QPen(on ? accent_ : style::withAlpha(style::kIvory, 70), 1));
  p.setBrush(on ? style::withAlpha(accent_, 60) : QColor(5, 9, 11, 200));
  p.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), r, r);
  const qreal knob = track.height() - 8;
  // Four pixels stay free around the knob: on the 50 by 26 track it is 18 wide and starts at 4
  // when off, at 28 when on.
  const QPointF at(on ? track.right() - 4 - knob : track.left() + 4, track.top() + 4);
  p.setPen(Qt::NoPen);
  p.setBrush(on ? accent_ : style::withAlpha(style::kIvory, 140));
  p.drawEllipse(QRectF(at, QSizeF(knob, knob)));
  if (hasFocus()) {
    // On the track's own edge: the widget is no larger than the track.
    p.setPen(QPen(style::kBrightAmber, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(track.adjusted(1, 1, -1, -1), r - 1, r - 1);
  }
}

}  // namespace pelorin::settings
