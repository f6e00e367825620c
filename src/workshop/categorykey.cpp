/*
 * Draws one category button and turns its state into colours and an accessible description.
 * setState is the way in for state: it stores part of it here and part in the WorkshopKey base,
 * then asks for a repaint. paintEvent reads both back, with locked taking precedence over active
 * and active over hover. Up and Down are only reported through stepFocus, as the key does not know
 * its neighbours.
 */
#include "workshop/categorykey.h"

#include <QKeyEvent>
#include <QPainter>

#include "shell/theme.h"
#include "workshop/pictograms.h"
#include "workshop/workshopstyle.h"

namespace pelorin::workshop {

// Only a reference to the category is kept, so the category must outlive the key.
CategoryKey::CategoryKey(const PartCategory& category, shell::SoundManager& sound, QWidget* parent)
    : WorkshopKey(sound, parent), category_(category) {
  setAccessibleRole(QAccessible::PageTab);
  setAccessibleName(category.label);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(rowHeight_);
}

void CategoryKey::setRowHeight(int px) {
  if (rowHeight_ == px) return;
  rowHeight_ = px;
  setFixedHeight(px);
  // sizeHint and minimumSizeHint both depend on rowHeight_, so layouts have to ask again.
  updateGeometry();
}

void CategoryKey::setState(bool active, bool configured, bool detected, bool locked, const QString& badge) {
  // Compared before anything is stored; an unchanged state causes no repaint or new description.
  const bool same = active == marked() && configured == configured_ && detected == detected_ &&
                    locked == softDisabled() && badge == badge_;
  if (same) return;
  configured_ = configured;
  detected_ = detected;
  badge_ = badge;
  setMarked(active);
  setSoftDisabled(locked);
  QStringList marks;
  if (active) marks << QStringLiteral("active");
  if (configured) marks << QStringLiteral("configured");
  if (detected) marks << QStringLiteral("detected");
  if (locked) marks << QStringLiteral("locked");
  // The badge is spoken as a count only without a selection: active and detected with badge "3"
  // reads "active, detected, 3 upgrades", while a configured key ends in "selection made".
  marks << (configured ? QStringLiteral("selection made") : badge + QStringLiteral(" upgrades"));
  setAccessibleDescription(marks.join(QStringLiteral(", ")));
  update();
}

void CategoryKey::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
    emit stepFocus(event->key() == Qt::Key_Up ? -1 : 1);
    event->accept();
    return;
  }
  WorkshopKey::keyPressEvent(event);
}

void CategoryKey::paintEvent(QPaintEvent*) {
  using namespace shell::theme;
  QPainter p(this);
  const QRect r = rect();
  const bool locked = softDisabled();
  const bool lit = hovered();
  QColor ink = kText, line = kLine, fill = style::withAlpha(kPanel, 170);
  if (locked) {
    // Faded and without colour; red under the pointer.
    ink = lit ? kDanger : QColor(0x5a, 0x62, 0x61);
    line = lit ? kDanger : QColor(0x1a, 0x22, 0x24);
    fill = QColor(0x08, 0x0d, 0x0f, 170);
  } else if (active()) {
    ink = kAccent;
    line = kAccent;
    fill = style::withAlpha(kAccent, 30);
  } else if (lit) {
    line = style::withAlpha(kAccent, 150);
    fill = style::withAlpha(kPanel, 235);
  }
  p.fillRect(r, fill);
  p.setPen(QPen(line, 1));
  p.drawRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5));
  // A locked key shows neither this stripe nor the filled badge, even when it has a selection.
  if (configured_ && !locked) p.fillRect(QRect(0, 0, 3, r.height()), kWarm);

  const int h = r.height();
  // Rows of 52 and 36 both give a sign of 22, as 36 - 14 = 22; lower rows shrink it.
  const int g = std::min(22, h - 14);
  drawGlyph(p, glyphFor(category_.pictogram), QRectF(14, (h - g) / 2.0, g, g), ink, 1.7);
  p.setFont(style::ui(h >= 48 ? 13 : 12, QFont::Bold, 1.6));
  p.setPen(ink);
  // At a width of 280 and a sign of 22 the label runs from 48 to 206, clear of the lamp centred at
  // 216 and the badge starting at 230.
  p.drawText(QRect(14 + g + 12, 0, r.width() - g - 100, h), Qt::AlignLeft | Qt::AlignVCenter, category_.label);

  // Detected: a small lamp for a fitted part.
  if (detected_) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(locked ? QColor(0x3a, 0x42, 0x41) : style::withAlpha(kAccent, 200));
    p.drawEllipse(QPointF(r.width() - 64, h / 2.0), 3, 3);
    p.setRenderHint(QPainter::Antialiasing, false);
  }
  const QRect pill(r.width() - 50, (h - 24) / 2, 36, 24);
  if (configured_ && !locked) {
    p.fillRect(pill, kWarm);
    p.setPen(kBgDarker);
  } else {
    p.setPen(QPen(locked ? line : kLine, 1));
    // Clears the brush the lamp may have left, which would otherwise fill the badge.
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(pill).adjusted(0.5, 0.5, -0.5, -0.5));
    p.setPen(locked ? ink : kMuted);
  }
  p.setFont(style::mono(12, QFont::Bold));
  p.drawText(pill, Qt::AlignCenter, badge_);
  // Drawn last so that nothing covers the ring.
  if (showsFocusRing()) style::drawFocusRing(p, r);
}

}  // namespace pelorin::workshop
