/*
 * Paints one row with two stacked texts on the left and a price on the right. The texts are fixed
 * at construction, and paintEvent measures the price first so that the other two are shortened to
 * the width it leaves.
 */
#include "workshop/orderline.h"

#include <QFontMetrics>
#include <QPainter>

#include "shell/theme.h"
#include "workshop/workshopstyle.h"

namespace pelorin::workshop {

OrderLine::OrderLine(const QString& categoryId, const QString& replaces, const QString& name, const QString& price,
                     shell::SoundManager& sound, QWidget* parent)
    : WorkshopKey(sound, parent), categoryId_(categoryId), replaces_(replaces), name_(name), price_(price) {
  setAccessibleName(name);
  setAccessibleDescription(replaces + QStringLiteral(" // ") + price);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(54);
}

void OrderLine::paintEvent(QPaintEvent*) {
  using namespace shell::theme;
  QPainter p(this);
  const QRect r = rect();
  p.fillRect(r, hovered() ? style::withAlpha(kAccent, 22) : style::withAlpha(kBgDark, 200));
  // The left strip and the bottom line come after the body fill, which would otherwise cover them.
  p.fillRect(QRect(0, 0, 2, r.height()), kWarm);
  p.fillRect(QRect(0, r.height() - 1, r.width(), 1), kLine);
  const QFont priceFont = style::mono(13, QFont::Bold);
  const int priceW = QFontMetrics(priceFont).horizontalAdvance(price_) + 4;
  // A price needing 74 px in a 320 px row leaves 320 - 14 - 74 - 12 = 220 px. The texts then end
  // at 232 and the price starts at 236, so the two can't touch.
  const int textW = r.width() - 14 - priceW - 12;
  p.setFont(style::mono(9));
  p.setPen(kMuted);
  p.drawText(QRect(12, 8, textW, 14), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(p.font()).elidedText(replaces_, Qt::ElideRight, textW));
  p.setFont(style::ui(13, QFont::Bold, 1.0));
  p.setPen(kText);
  p.drawText(QRect(12, 24, textW, 22), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(p.font()).elidedText(name_, Qt::ElideRight, textW));
  p.setFont(priceFont);
  p.setPen(kWarm);
  p.drawText(QRect(r.width() - priceW - 10, 0, priceW, r.height()), Qt::AlignRight | Qt::AlignVCenter, price_);
  if (showsFocusRing()) style::drawFocusRing(p, r);
}

}  // namespace pelorin::workshop
