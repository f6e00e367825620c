#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

#include "workshop/partscatalogue.h"

class QLabel;
class QPainter;
class QWidget;

// Fonts, colours and shared drawing of the workshop, from the console's theme.
namespace pelorin::workshop::style {

QFont ui(int px, int weight = QFont::Normal, qreal letterSpacing = 1.0);
QFont mono(int px, int weight = QFont::Normal);

// A plain-text label in `font` and `colour` on a transparent background.
QLabel* label(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);
void setColour(QLabel* label, const QColor& colour);

QColor accent(const CatalogPart& part);
QColor tone(PartFigure::Tone tone);
QColor withAlpha(QColor colour, int alpha);

// The screen's background at `size`: the darkest theme colour, a faint grid and a warm glow.
QPixmap background(QSize size);
// The panel look: a translucent fill with a one-pixel line.
void drawPanel(QPainter& painter, const QRectF& rect, const QColor& line);
// The keyboard focus mark drawn around a key.
void drawFocusRing(QPainter& painter, const QRectF& rect);

}  // namespace pelorin::workshop::style
