/*
 * Paints a fixed-size picture of the servo control straight from the stored kind and size, with no
 * child widgets and no input of its own. The size sets both the size hint and one scale factor for
 * fonts and insets, so the drawing shrinks as a whole. A change of kind requests a repaint, and
 * the paint then takes either the slider branch or the rocker branch.
 */
#include "profiles/servopreview.h"

#include <QPainter>

#include "shell/theme.h"

namespace pelorin::profiles {

namespace theme = shell::theme;

ServoPreview::ServoPreview(DeckWidgetKind kind, Size size, QWidget* parent)
    : QWidget(parent), kind_(kind), size_(size) {
  setAccessibleName(QString());
  // Presses pass through to the widget beneath, so a key that holds this picture still receives
  // them.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ServoPreview::setKind(DeckWidgetKind kind) {
  if (kind_ == kind) return;
  kind_ = kind;
  update();
}

QSize ServoPreview::sizeHint() const {
  return size_ == Size::Compact ? QSize(64, 72) : QSize(96, 112);
}

void ServoPreview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double s = size_ == Size::Compact ? 0.66 : 1.0;
  const QRectF box(2, 2, width() - 4, height() - 4);
  p.setPen(QPen(theme::kLine, 1));
  p.setBrush(theme::kBgDarker);
  p.drawRoundedRect(box, 4, 4);
  p.setFont(theme::font(int(10 * s) + 1, true, 700));
  p.setPen(theme::kMuted);
  p.drawText(QRectF(box.left(), box.top() + 2, box.width(), 14 * s + 2), Qt::AlignCenter, QStringLiteral("SERVO"));
  const QRectF body = box.adjusted(8 * s, 18 * s, -8 * s, -6 * s);
  p.setFont(theme::font(int(10 * s) + 1, true, 700));
  if (kind_ == DeckWidgetKind::ServoSlider) {
    p.setPen(theme::kAccent);
    p.drawText(QRectF(body.left(), body.top(), body.width(), body.height() * 0.35), Qt::AlignCenter,
               QStringLiteral("090°"));
    const double y = body.top() + body.height() * 0.55;
    p.setPen(QPen(theme::kLine, 3 * s));
    p.drawLine(QPointF(body.left() + 4, y), QPointF(body.right() - 4, y));
    p.setBrush(theme::kAccent);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(body.center().x(), y), 5 * s, 5 * s);
    p.setPen(theme::kMuted);
    p.drawText(QRectF(body.left(), y + 6 * s, body.width(), body.bottom() - y - 6 * s), Qt::AlignCenter,
               QStringLiteral("0 / 180"));
    return;
  }
  // Each paddle takes half the body less 4 * s, which leaves a gap of 8 * s around the pivot. At
  // 96 x 112 the body is 84 high, so each paddle is 38 and the gap of 8 holds a pivot 6 across.
  const double half = body.height() / 2 - 4 * s;
  const QRectF upper(body.left() + body.width() * 0.2, body.top(), body.width() * 0.6, half);
  const QRectF lower(upper.left(), body.bottom() - half, upper.width(), half);
  p.setPen(QPen(theme::kAccent, 1));
  p.setBrush(theme::kPanel);
  p.drawRoundedRect(upper, 3, 3);
  p.drawRoundedRect(lower, 3, 3);
  p.setBrush(theme::kAccent);
  p.drawEllipse(body.center(), 3 * s, 3 * s);
  p.setPen(theme::kText);
  p.drawText(upper, Qt::AlignCenter, QStringLiteral("01"));
  p.drawText(lower, Qt::AlignCenter, QStringLiteral("02"));
}

}  // namespace pelorin::profiles
