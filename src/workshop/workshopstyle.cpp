/*
 * Gives the workshop its fonts, labels, colours and painted surfaces through free functions that
 * keep no state between calls. The two font builders and the label builder are used while widgets
 * are set up, the colour helpers turn catalogue data into theme colours, and the drawing helpers
 * paint into a painter the caller has already opened.
 */
#include "workshop/workshopstyle.h"

#include <QLabel>
#include <QPainter>
#include <QRadialGradient>

#include "shell/theme.h"

namespace pelorin::workshop::style {

QFont ui(int px, int weight, qreal letterSpacing) {
  QFont f(QString::fromLatin1(shell::theme::kUiFont));
  f.setPixelSize(px);
  f.setWeight(static_cast<QFont::Weight>(weight));
  f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  f.setStyleStrategy(QFont::PreferAntialias);
  return f;
}

QFont mono(int px, int weight) {
  QFont f(QString::fromLatin1(shell::theme::kMonoFont));
  f.setPixelSize(px);
  f.setWeight(static_cast<QFont::Weight>(weight));
  f.setStyleStrategy(QFont::PreferAntialias);
  return f;
}

QLabel* label(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
  auto* l = new QLabel(parent);
  // Set before the text, so that markup-like characters in a part or robot name show literally
  // instead of being detected as rich text.
  l->setTextFormat(Qt::PlainText);
  l->setText(text);
  l->setFont(font);
  l->setAttribute(Qt::WA_TranslucentBackground);
  setColour(l, colour);
  return l;
}

void setColour(QLabel* label, const QColor& colour) {
  // Starts from the label's own palette, so the roles not set here keep their colours.
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, colour);
  pal.setColor(QPalette::Text, colour);
  label->setPalette(pal);
}

QColor accent(const CatalogPart& part) {
  // Text that is no colour yields an invalid QColor, which falls back to the theme's warm tone.
  const QColor c = QColor::fromString(part.visualAccent);
  return c.isValid() ? c : shell::theme::kWarm;
}

QColor tone(PartFigure::Tone t) {
  switch (t) {
    case PartFigure::Tone::Positive:
      return shell::theme::kAccent;
    case PartFigure::Tone::Warning:
      return shell::theme::kDanger;
    case PartFigure::Tone::Plain:
      break;
  }
  return shell::theme::kText;
}

QColor withAlpha(QColor colour, int alpha) {
  colour.setAlpha(alpha);
  return colour;
}

QPixmap background(QSize size) {
  // A painter cannot open on a null pixmap, so an empty size still gets one pixel.
  QPixmap pm(size.expandedTo(QSize(1, 1)));
  pm.fill(shell::theme::kBgDarker);
  QPainter p(&pm);
  // Grid lines as one-pixel rectangles: cheap on the raster engine.
  const QColor grid(0x0c, 0x1a, 0x1f);
  for (int x = 0; x < size.width(); x += 48) p.fillRect(x, 0, 1, size.height(), grid);
  for (int y = 0; y < size.height(); y += 48) p.fillRect(0, y, size.width(), 1, grid);
  // At 1000 by 800 the glow centres on (500, 280) with radius 600.
  QRadialGradient glow(QPointF(size.width() * 0.5, size.height() * 0.35), size.width() * 0.6);
  glow.setColorAt(0, QColor(0xf0, 0xb8, 0x60, 22));
  glow.setColorAt(0.5, QColor(0x5d, 0xe6, 0xc8, 8));
  glow.setColorAt(1, Qt::transparent);
  p.fillRect(QRect(QPoint(0, 0), size), glow);
  return pm;
}

void drawPanel(QPainter& p, const QRectF& rect, const QColor& line) {
  p.setPen(QPen(line, 1));
  p.setBrush(withAlpha(shell::theme::kPanel, 215));
  // A one-pixel pen straddles its path; the half-pixel inset keeps the line wholly inside the
  // rectangle.
  p.drawRect(rect.adjusted(0.5, 0.5, -0.5, -0.5));
}

void drawFocusRing(QPainter& p, const QRectF& rect) {
  // Saved and restored because callers go on painting with their own pen, brush and antialiasing.
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(shell::theme::kAccent, 2));
  p.drawRect(rect.adjusted(1, 1, -1, -1));
  p.restore();
}

}  // namespace pelorin::workshop::style
