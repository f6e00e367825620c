/*
 * Draws the workshop's line signs as vector strokes and maps a category's pictogram to its sign. A
 * caller turns a Pictogram into a Glyph with glyphFor() and hands it to drawGlyph(), which fits a
 * 24 by 24 grid into the target box, gathers the sign's lines in one path and strokes that path
 * once at the end. Nothing is kept between calls, and the painter gets its earlier state back.
 */
#include "workshop/pictograms.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace pelorin::workshop {

// Matched by name, not cast from the number, so either enum can be reordered. With no default
// case, a compiler can warn when a new Pictogram has no line here.
Glyph glyphFor(Pictogram pictogram) {
  switch (pictogram) {
    case Pictogram::Box:
      return Glyph::Box;
    case Pictogram::Gauge:
      return Glyph::Gauge;
    case Pictogram::LightBulb:
      return Glyph::LightBulb;
    case Pictogram::Camera:
      return Glyph::Camera;
    case Pictogram::ChargingBattery:
      return Glyph::ChargingBattery;
    case Pictogram::RadioMast:
      return Glyph::RadioMast;
    case Pictogram::Microphone:
      return Glyph::Microphone;
    case Pictogram::Loudspeaker:
      return Glyph::Loudspeaker;
  }
  // Reached only by a value outside the enumerators.
  return Glyph::Box;
}

// The pen width is in grid units and grows with the sign: the default 1.8 comes out 3.6 wide in a
// 48 by 48 box. In a 40 by 24 box the side is 24, so the sign starts 8 in from the left.
void drawGlyph(QPainter& p, Glyph glyph, const QRectF& box, const QColor& colour, qreal strokeWidth) {
  const qreal side = std::min(box.width(), box.height());
  // An empty box leaves before save(), so no saved state stays unmatched.
  if (side <= 0) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The move has to come before the scaling: the offset is in the caller's units, and scaling
  // first would multiply it as well.
  p.translate(box.center().x() - side / 2, box.center().y() - side / 2);
  p.scale(side / 24.0, side / 24.0);
  p.setPen(QPen(colour, strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  QPainterPath path;
  switch (glyph) {
    case Glyph::Box:  // an isometric crate
      path.moveTo(12, 2.5);
      path.lineTo(21, 7);
      path.lineTo(21, 17);
      path.lineTo(12, 21.5);
      path.lineTo(3, 17);
      path.lineTo(3, 7);
      path.closeSubpath();
      path.moveTo(3, 7);
      path.lineTo(12, 11.5);
      path.lineTo(21, 7);
      path.moveTo(12, 11.5);
      path.lineTo(12, 21.5);
      break;
    case Glyph::Package:  // a crate with its tape band
      path.moveTo(12, 2.5);
      path.lineTo(21, 7);
      path.lineTo(21, 17);
      path.lineTo(12, 21.5);
      path.lineTo(3, 17);
      path.lineTo(3, 7);
      path.closeSubpath();
      path.moveTo(3, 7);
      path.lineTo(12, 11.5);
      path.lineTo(21, 7);
      path.moveTo(12, 11.5);
      path.lineTo(12, 21.5);
      // The band runs from the middle of the upper left edge across the lid to the middle of the
      // opposite edge, then part way down the right face.
      path.moveTo(7.5, 4.75);
      path.lineTo(16.5, 9.25);
      path.lineTo(16.5, 13);
      break;
    case Glyph::Gauge:
      // Qt measures angles counter-clockwise from three o'clock, so a sweep of -220 from 200 runs
      // clockwise over the top to -20. Without arcMoveTo(), arcTo() would add a line from the
      // current point.
      path.arcMoveTo(QRectF(2.5, 4, 19, 19), 200);
      path.arcTo(QRectF(2.5, 4, 19, 19), 200, -220);
      path.moveTo(12, 13.5);
      path.lineTo(16.5, 8.5);
      // The filled hub is painted at once, since the path is drawn later with one brush for all of
      // it. The brush must return to none, or the path would be filled too.
      p.setBrush(colour);
      p.drawEllipse(QPointF(12, 13.5), 1.4, 1.4);
      p.setBrush(Qt::NoBrush);
      path.moveTo(5, 18.5);
      path.lineTo(19, 18.5);
      break;
    case Glyph::LightBulb:
      path.moveTo(9, 17);
      path.cubicTo(9, 14, 5.5, 12.5, 5.5, 8.5);
      path.cubicTo(5.5, 5, 8.5, 2.5, 12, 2.5);
      path.cubicTo(15.5, 2.5, 18.5, 5, 18.5, 8.5);
      path.cubicTo(18.5, 12.5, 15, 14, 15, 17);
      path.closeSubpath();
      path.moveTo(9.5, 19.5);
      path.lineTo(14.5, 19.5);
      path.moveTo(10.5, 22);
      path.lineTo(13.5, 22);
      break;
    case Glyph::Camera:
      path.addRoundedRect(QRectF(2.5, 7, 19, 13), 2, 2);
      path.moveTo(8, 7);
      path.lineTo(9.5, 4);
      path.lineTo(14.5, 4);
      path.lineTo(16, 7);
      path.addEllipse(QPointF(12, 13.5), 3.8, 3.8);
      break;
    case Glyph::ChargingBattery:
      path.addRoundedRect(QRectF(2.5, 7, 17, 10), 1.5, 1.5);
      path.moveTo(21.5, 10.5);
      path.lineTo(21.5, 13.5);
      path.moveTo(12, 8.5);
      path.lineTo(9, 12.5);
      path.lineTo(13, 12);
      path.lineTo(10, 15.5);
      break;
    case Glyph::RadioMast:
      path.moveTo(12, 10);
      path.lineTo(8, 22);
      path.moveTo(12, 10);
      path.lineTo(16, 22);
      path.moveTo(9.3, 18);
      path.lineTo(14.7, 18);
      path.addEllipse(QPointF(12, 8), 1.6, 1.6);
      path.arcMoveTo(QRectF(7, 3, 10, 10), 135);
      path.arcTo(QRectF(7, 3, 10, 10), 135, 90);
      path.arcMoveTo(QRectF(7, 3, 10, 10), -45);
      path.arcTo(QRectF(7, 3, 10, 10), -45, 90);
      // The circle reaches above the grid to -0.5, but 40 degrees either side of the horizontal
      // keeps the arc between about 2.5 and 13.5 in height.
      path.arcMoveTo(QRectF(3.5, -0.5, 17, 17), 140);
      path.arcTo(QRectF(3.5, -0.5, 17, 17), 140, 80);
      path.arcMoveTo(QRectF(3.5, -0.5, 17, 17), -40);
      path.arcTo(QRectF(3.5, -0.5, 17, 17), -40, 80);
      break;
    case Glyph::Microphone:
      path.addRoundedRect(QRectF(9, 2.5, 6, 11.5), 3, 3);
      // A half turn from the left through the bottom; its lowest point, (12, 17.5), is where the
      // stem starts.
      path.arcMoveTo(QRectF(5.5, 5, 13, 12.5), 180);
      path.arcTo(QRectF(5.5, 5, 13, 12.5), 180, 180);
      path.moveTo(12, 17.5);
      path.lineTo(12, 21.5);
      path.moveTo(8.5, 21.5);
      path.lineTo(15.5, 21.5);
      break;
    case Glyph::Loudspeaker:
      path.moveTo(3, 9.5);
      path.lineTo(7, 9.5);
      path.lineTo(12, 5);
      path.lineTo(12, 19);
      path.lineTo(7, 14.5);
      path.lineTo(3, 14.5);
      path.closeSubpath();
      path.arcMoveTo(QRectF(10, 8, 8, 8), -50);
      path.arcTo(QRectF(10, 8, 8, 8), -50, 100);
      path.arcMoveTo(QRectF(9, 4.5, 13, 15), -55);
      path.arcTo(QRectF(9, 4.5, 13, 15), -55, 110);
      break;
    case Glyph::Warning:
      path.moveTo(12, 3);
      path.lineTo(22, 20.5);
      path.lineTo(2, 20.5);
      path.closeSubpath();
      path.moveTo(12, 9.5);
      path.lineTo(12, 14);
      p.setBrush(colour);
      // The pen outlines the dot as well: at the default width its radius of 1.1 grows to 2.0.
      p.drawEllipse(QPointF(12, 17.2), 1.1, 1.1);
      p.setBrush(Qt::NoBrush);
      break;
    case Glyph::Wrench:
      path.moveTo(14.5, 3.5);
      path.cubicTo(11.5, 3.5, 9.5, 6.5, 10.5, 9.5);
      path.lineTo(3.5, 16.5);
      path.lineTo(7.5, 20.5);
      path.lineTo(14.5, 13.5);
      path.cubicTo(17.5, 14.5, 20.5, 12.5, 20.5, 9.5);
      path.lineTo(17.5, 12);
      path.lineTo(14.5, 11.5);
      path.lineTo(12.5, 9);
      path.lineTo(14.5, 6);
      path.closeSubpath();
      break;
    case Glyph::Check:
      path.moveTo(4, 12.5);
      path.lineTo(9.5, 18);
      path.lineTo(20, 6.5);
      break;
    case Glyph::Rotate:
      // Starts near (16, 5.1), beside the arrowhead, and runs counter-clockwise to 340 degrees,
      // which leaves an 80 degree gap on the right.
      path.arcMoveTo(QRectF(4, 4, 16, 16), 60);
      path.arcTo(QRectF(4, 4, 16, 16), 60, 280);
      path.moveTo(16, 3.5);
      path.lineTo(16.3, 6.9);
      path.lineTo(12.9, 7.6);
      break;
    case Glyph::ArrowRight:
      path.moveTo(4, 12);
      path.lineTo(20, 12);
      path.moveTo(14, 6);
      path.lineTo(20, 12);
      path.lineTo(14, 18);
      break;
    case Glyph::ChevronLeft:
      path.moveTo(15, 4.5);
      path.lineTo(7.5, 12);
      path.lineTo(15, 19.5);
      break;
    case Glyph::ChevronRight:
      path.moveTo(9, 4.5);
      path.lineTo(16.5, 12);
      path.lineTo(9, 19.5);
      break;
    case Glyph::Close:
      path.moveTo(5.5, 5.5);
      path.lineTo(18.5, 18.5);
      path.moveTo(18.5, 5.5);
      path.lineTo(5.5, 18.5);
      break;
  }
  p.drawPath(path);
  p.restore();
}

}  // namespace pelorin::workshop
