/*
 * Paints one glyph in one colour, fitted to a fixed square, over whatever the parent shows behind
 * it.
 */
#include "workshop/glyphlabel.h"

#include <QPainter>

namespace pelorin::workshop {

GlyphLabel::GlyphLabel(Glyph glyph, int size, const QColor& colour, QWidget* parent)
    : QWidget(parent), glyph_(glyph), colour_(colour) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TranslucentBackground);
}

void GlyphLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  drawGlyph(p, glyph_, rect(), colour_, 1.6);
}

}  // namespace pelorin::workshop
