/*
 * Paints a button showing a chassis platform's name above its payload and hardpoint labels. The
 * constructor composes the tooltip and accessible texts once, while paintEvent reads the platform
 * again on each repaint. The platform is held by reference, so it has to outlive the key.
 */
#include "workshop/chassiskey.h"

#include <QFontMetrics>
#include <QPainter>

#include "shell/theme.h"
#include "workshop/pictograms.h"
#include "workshop/workshopstyle.h"

namespace pelorin::workshop {

ChassisKey::ChassisKey(const ChassisPlatform& platform, int galleryCount, shell::SoundManager& sound, QWidget* parent)
    : WorkshopKey(sound, parent), platform_(platform) {
  setToolTip(QStringLiteral("Click to view all %1 chassis models").arg(galleryCount));
  setAccessibleName(QStringLiteral("DETECTED CHASSIS // CLICK TO VIEW MODELS"));
  setAccessibleDescription(platform.name + QStringLiteral(" // ") + factsText());
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(84);
}

QString ChassisKey::factsText() const {
  return platform_.payloadLabel + QStringLiteral(" // ") + platform_.hardpointsLabel;
}

void ChassisKey::paintEvent(QPaintEvent*) {
  using namespace shell::theme;
  QPainter p(this);
  const QRect r = rect();
  const bool lit = hovered() || isDown();
  p.fillRect(r, lit ? style::withAlpha(kAccent, 24) : style::withAlpha(kPanel, 220));
  p.setPen(QPen(lit ? kAccent : kLine, 1));
  // The half-pixel inset keeps the one-pixel outline inside the widget, where it can't be clipped.
  p.drawRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5));
  // Below 300 px the glyph shrinks and the text moves left with it: it starts at 42, 8 px after a
  // glyph ending at 34, instead of at 58, 14 px after one ending at 44.
  const bool narrow = r.width() < 300;
  const int g = narrow ? 24 : 30;
  drawGlyph(p, Glyph::Box, QRectF(narrow ? 10 : 14, (r.height() - g) / 2.0, g, g), lit ? kAccent : kWarm, 1.6);
  const int x = narrow ? 42 : 58;
  // At 320 px wide the text gets 320 - 58 - 12 = 250 px.
  const int w = r.width() - x - 12;
  p.setFont(style::mono(9));
  p.setPen(kWarm);
  p.drawText(
      QRect(x, 12, w, 14), Qt::AlignLeft | Qt::AlignVCenter,
      QFontMetrics(p.font()).elidedText(QStringLiteral("DETECTED CHASSIS // CLICK TO VIEW MODELS"), Qt::ElideRight, w));
  p.setFont(style::ui(17, QFont::Bold, 1.6));
  p.setPen(lit ? kAccent : kText);
  p.drawText(QRect(x, 29, w, 24), Qt::AlignLeft | Qt::AlignVCenter, platform_.name);
  p.setFont(style::mono(10));
  p.setPen(kMuted);
  p.drawText(QRect(x, 55, w, 16), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(p.font()).elidedText(factsText(), Qt::ElideRight, w));
  if (showsFocusRing()) style::drawFocusRing(p, r);
}

}  // namespace pelorin::workshop
