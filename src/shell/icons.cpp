/*
 * Draws each icon as strokes on a 24 by 24 grid that is scaled to the widget's fixed square size.
 * The constructor fixes kind, colour and size, and paintEvent picks the shape from the kind, using
 * one round-capped pen and no fill.
 */
#include "shell/icons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace pelorin::shell {

LineIcon::LineIcon(Kind kind, int size, QColor colour, QWidget* parent)
    : QWidget(parent), kind_(kind), colour_(colour) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TranslucentBackground);
}

void LineIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = width();
  // Scaling the painter also scales the pen: at 48 pixels the factor is 2, so the 1.8 stroke
  // becomes 3.6 pixels wide.
  p.scale(s / 24.0, s / 24.0);
  QPen pen(colour_, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  switch (kind_) {
    case Kind::User:
      p.drawEllipse(QPointF(12, 12), 10.5, 10.5);
      p.drawEllipse(QPointF(12, 9.5), 3.8, 3.8);
      // Qt counts arc angles in sixteenths of a degree, so this runs from 20 to 160 degrees over
      // the top of the ellipse.
      p.drawArc(QRectF(5.5, 14.5, 13, 10), 20 * 16, 140 * 16);
      break;
    case Kind::Clock:
      p.drawEllipse(QPointF(12, 12), 9, 9);
      p.drawLine(QPointF(12, 12), QPointF(12, 7));
      p.drawLine(QPointF(12, 12), QPointF(15.5, 14));
      break;
    case Kind::Calendar:
      p.drawRoundedRect(QRectF(3.5, 5, 17, 15), 2, 2);
      p.drawLine(QPointF(3.5, 10), QPointF(20.5, 10));
      p.drawLine(QPointF(8, 3), QPointF(8, 7));
      p.drawLine(QPointF(16, 3), QPointF(16, 7));
      break;
    case Kind::Sun:
      p.drawEllipse(QPointF(12, 12), 4.5, 4.5);
      // Eight rays, 45 degrees apart, run from radius 7 to 9.5, leaving a gap around the disc of
      // radius 4.5.
      for (int i = 0; i < 8; ++i) {
        const qreal a = i * M_PI / 4;
        p.drawLine(QPointF(12 + 7 * std::cos(a), 12 + 7 * std::sin(a)),
                   QPointF(12 + 9.5 * std::cos(a), 12 + 9.5 * std::sin(a)));
      }
      break;
    case Kind::Thermometer: {
      p.drawRoundedRect(QRectF(9.5, 2.5, 5, 13), 2.5, 2.5);
      p.drawEllipse(QPointF(12, 18), 4, 4);
      p.drawLine(QPointF(12, 8), QPointF(12, 15));
      break;
    }
    case Kind::Droplets: {
      QPainterPath drop;
      drop.moveTo(9, 3);
      drop.cubicTo(9, 3, 3, 11, 3, 14);
      drop.cubicTo(3, 18, 6, 20, 9, 20);
      drop.cubicTo(12, 20, 15, 18, 15, 14);
      drop.cubicTo(15, 11, 9, 3, 9, 3);
      p.drawPath(drop);
      p.drawEllipse(QPointF(18, 8), 2.5, 2.5);
      break;
    }
    case Kind::Wind: {
      QPainterPath w;
      w.moveTo(2, 9);
      w.lineTo(15, 9);
      w.cubicTo(19, 9, 19, 4, 15.5, 4);
      // Starts a separate stroke, so the two gusts are not joined.
      w.moveTo(2, 14);
      w.lineTo(19, 14);
      w.cubicTo(23, 14, 23, 20, 19, 20);
      p.drawPath(w);
      break;
    }
  }
}

}  // namespace pelorin::shell
