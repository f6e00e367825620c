/*
 * Replaces the label's own painting with text drawn by a gradient pen.
 */
#include "shell/gradientlabel.h"

#include <QLinearGradient>
#include <QPainter>

#include "shell/theme.h"

namespace pelorin::shell {

void GradientLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  // The gradient spans the widget's width, so short text shows only part of it.
  QLinearGradient g(0, 0, width(), 0);
  g.setColorAt(0, theme::kNeonGreen);
  g.setColorAt(1, theme::kNeonCyan);
  p.setPen(QPen(QBrush(g), 1));
  p.setFont(font());
  p.drawText(contentsRect(), int(alignment()), text());
}

}  // namespace pelorin::shell
