/*
 * Paints a line filled from the left to percent_ of the width, with a diamond centred on the end
 * of the fill.
 */
#include "shell/solartrack.h"

#include <QPainter>
#include <QPainterPath>

#include "shell/theme.h"

namespace pelorin::shell {

SolarTrack::SolarTrack(int percent, QWidget* parent) : QWidget(parent), percent_(percent) {
  // At this height y is 7, so the diamond spans 1 to 13 and is not clipped.
  setFixedHeight(14);
}

void SolarTrack::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int y = height() / 2;
  p.fillRect(0, y - 1, width(), 3, theme::kLine);
  const int x = width() * percent_ / 100;
  p.fillRect(0, y - 1, x, 3, theme::kWarm);
  QPainterPath diamond;
  diamond.moveTo(x, y - 6);
  diamond.lineTo(x + 6, y);
  diamond.lineTo(x, y + 6);
  diamond.lineTo(x - 6, y);
  diamond.closeSubpath();
  p.fillPath(diamond, theme::kWarm);
}

}  // namespace pelorin::shell
