/*
 * Draws a checkable button as a plate holding a label, a state word and a sliding lever. The
 * constructor sets up focus, hover and font, sizeHint() measures with that font, and paintEvent()
 * derives all positions from the current rectangle and the checked, enabled, hover and focus
 * states. No drawing state is kept between paints.
 */
#include "deck/tumblerswitch.h"

#include <QPainter>
#include <QPainterPath>

#include "deck/deckaccessible.h"
#include "shell/theme.h"

namespace pelorin::deck {

using namespace shell::theme;

namespace {
constexpr int kTrackW = 30;
constexpr int kTrackH = 14;
}  // namespace

TumblerSwitch::TumblerSwitch(const QString& label, QWidget* parent) : QAbstractButton(parent) {
  installDeckAccessibility();
  setText(label);
  setCheckable(true);
  setFocusPolicy(Qt::TabFocus);
  setContextMenuPolicy(Qt::PreventContextMenu);
  // Makes Qt repaint when the pointer enters or leaves, which the hover edge in paintEvent()
  // relies on.
  setAttribute(Qt::WA_Hover);
  setFont(shell::theme::font(11, true, 600));
  setCursor(Qt::PointingHandCursor);
}

QString TumblerSwitch::stateText() const {
  return isChecked() ? QStringLiteral("ON") : QStringLiteral("OFF");
}

// Measures fixed sample words, not the switch's own label, so switches with the same font line up
// and do not change width between ON and OFF.
QSize TumblerSwitch::sizeHint() const {
  const QFontMetrics fm(font());
  const int labelW = fm.horizontalAdvance(QStringLiteral("HIGH BEAM"));
  const int stateW = fm.horizontalAdvance(QStringLiteral("OFF"));
  return {7 + labelW + 8 + stateW + 7 + kTrackW + 6, 26};
}

void TumblerSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool on = isChecked();
  const bool enabled = isEnabled();
  const bool hot = enabled && (underMouse() || isDown());
  // The half-pixel inset puts a 1 px antialiased line on whole pixels, keeping it sharp.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);

  // The plate.
  QPainterPath plate;
  plate.addRoundedRect(r, 3, 3);
  p.fillPath(plate, kBgDarker);
  // The keyboard's focus ring is the plate's edge, two pixels in the warm tone.
  p.setPen(hasFocus() ? QPen(kWarm, 2.0) : QPen(hot ? kAccent : kLine, 1.0));
  p.drawPath(plate);

  // Label and state.
  p.setFont(font());
  QColor ink = enabled ? kText : kMuted;
  p.setPen(ink);
  const QRectF track(r.right() - 6 - kTrackW, r.center().y() - kTrackH / 2.0, kTrackW, kTrackH);
  // Label and state share this rectangle, aligned to opposite ends, and it stops 7 px before the
  // track.
  const QRectF labelRect(r.left() + 7, r.top(), track.left() - r.left() - 14, r.height());
  p.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter, text());
  QColor stateInk = on ? (enabled ? kWarm : kMuted) : kMuted;
  p.setPen(stateInk);
  p.drawText(labelRect, Qt::AlignRight | Qt::AlignVCenter, stateText());

  // The lever in its slot: right and lit while on.
  QPainterPath slot;
  slot.addRoundedRect(track, kTrackH / 2.0, kTrackH / 2.0);
  QColor slotFill = on ? kWarm : kPanel;
  // The faded colour also serves as the slot's outline below, so a disabled switch that is on
  // stays recognisable but dim.
  if (on && !enabled) slotFill.setAlphaF(0.35);
  p.fillPath(slot, slotFill);
  p.setPen(QPen(on ? slotFill : kLine, 1.0));
  p.drawPath(slot);
  const qreal knob = kTrackH - 4;
  // The knob is 10 px wide with a 2 px margin, so in the 30 px track it travels 16 px between off
  // and on.
  const qreal x = on ? track.right() - 2 - knob : track.left() + 2;
  p.setPen(Qt::NoPen);
  p.setBrush(on ? kBgDarker : (enabled ? kMuted : kLine));
  p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

}  // namespace pelorin::deck
