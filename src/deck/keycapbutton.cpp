#include "deck/keycapbutton.h"

#include <QPainter>
#include <QPainterPath>

#include "deck/deckaccessible.h"
#include "shell/theme.h"

namespace pelorin::deck {

using namespace shell::theme;

namespace {
// The keyboard's focus ring: two pixels in the warm tone around the whole cap or lamp.
void paintFocusRing(QPainter& p, const QRectF& r) {
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kWarm, 2.0));
  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
}
}  // namespace

KeyCapButton::KeyCapButton(const QString& text, QWidget* parent) : QRadioButton(text, parent) {
  installDeckAccessibility();
  setFocusPolicy(Qt::TabFocus);
  setContextMenuPolicy(Qt::PreventContextMenu);
  setAttribute(Qt::WA_Hover);
  setFont(shell::theme::font(11, true, 600));
  setCursor(Qt::PointingHandCursor);
}

void KeyCapButton::setJewel(const QColor& colour) {
  if (jewel_ == colour) return;
  jewel_ = colour;
  // The lamp is 22 wide and a key cap at least 31, so the layout must ask for the size again.
  updateGeometry();
  update();
}

QSize KeyCapButton::sizeHint() const {
  if (jewel_.isValid()) return {22, 24};
  const int w = fontMetrics().horizontalAdvance(text()) + 14;
  return {std::max(w, 31), 24};
}

void KeyCapButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool on = isChecked();
  const bool enabled = isEnabled();
  const bool hot = enabled && (underMouse() || isDown());
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);

  if (jewel_.isValid()) {
    // A lamp: dark glass when idle, the full colour with a bright rim when chosen.
    const qreal d = std::min(r.width(), r.height()) - 4;
    const QRectF lamp(r.center().x() - d / 2, r.center().y() - d / 2, d, d);
    QColor fill = jewel_;
    fill.setAlphaF(on ? (enabled ? 1.0 : 0.45) : (enabled ? 0.30 : 0.14));
    p.setPen(Qt::NoPen);
    p.setBrush(kBgDarker);
    p.drawEllipse(lamp);
    p.setBrush(fill);
    p.drawEllipse(lamp);
    if (on && enabled) {
      // A small highlight: a lit lamp, not a flat dot.
      p.setBrush(QColor(255, 255, 255, 110));
      p.drawEllipse(QRectF(lamp.left() + d * 0.22, lamp.top() + d * 0.18, d * 0.28, d * 0.22));
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(on ? (enabled ? kText : kMuted) : (hot ? kAccent : kLine), on ? 2.0 : 1.0));
    p.drawEllipse(lamp);
    if (hasFocus()) paintFocusRing(p, r);
    return;
  }

  // A key cap: a raised top face over a darker skirt; pressed or chosen it sits low and lit.
  const bool low = on || isDown();
  QPainterPath skirt;
  skirt.addRoundedRect(r, 3, 3);
  p.fillPath(skirt, kBgDarker);
  const QRectF face = r.adjusted(1.5, low ? 2.5 : 1.5, -1.5, low ? -1.5 : -3.0);
  QPainterPath top;
  top.addRoundedRect(face, 2, 2);
  QColor faceFill = on ? kAccent : kPanel;
  if (on && !enabled) faceFill = kLine;
  p.fillPath(top, faceFill);
  p.setPen(QPen(on ? (enabled ? kAccent : kMuted) : (hot ? kAccent : kLine), 1.0));
  p.drawPath(skirt);
  QColor ink = on ? (enabled ? kBgDarker : kText) : (enabled ? kText : kMuted);
  if (!enabled && !on) ink.setAlphaF(0.55);
  p.setPen(ink);
  p.setFont(font());
  p.drawText(face, Qt::AlignCenter, text());
  if (hasFocus()) paintFocusRing(p, r);
}

}  // namespace pelorin::deck
