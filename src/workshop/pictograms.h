#pragma once

#include <QColor>
#include <QRectF>

#include "workshop/partscatalogue.h"

class QPainter;

namespace pelorin::workshop {

// The workshop's line signs, drawn on a 24-unit grid scaled into any square.
enum class Glyph {
  Box,
  Gauge,
  LightBulb,
  Camera,
  ChargingBattery,
  RadioMast,
  Microphone,
  Loudspeaker,
  Warning,
  Package,
  Wrench,
  Check,
  Rotate,
  ArrowRight,
  ChevronLeft,
  ChevronRight,
  Close,
};

Glyph glyphFor(Pictogram pictogram);

// Strokes `glyph` centred in `box` (the largest square inside it) in `colour`.
void drawGlyph(QPainter& painter, Glyph glyph, const QRectF& box, const QColor& colour, qreal strokeWidth = 1.8);

}  // namespace pelorin::workshop
