/*
 * A pressable part picture that paints its own ground, picture, frame and focus ring, taking the
 * scaled pixmap from the shared cache on each paint. Dimming fades the picture and also stops the
 * frame from lighting under the pointer.
 */
#include "workshop/picturekey.h"

#include <QPainter>

#include "shell/theme.h"
#include "workshop/picturecache.h"
#include "workshop/workshopstyle.h"

namespace pelorin::workshop {

PictureKey::PictureKey(const QString& url, const QColor& accent, PictureCache& pictures, shell::SoundManager& sound,
                       QWidget* parent)
    : WorkshopKey(sound, parent), url_(url), accent_(accent), pictures_(pictures) {
  setHoverCues(false);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureKey::setDimmed(bool on) {
  if (dimmed_ == on) return;
  dimmed_ = on;
  update();
}

void PictureKey::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  p.fillRect(r, QColor(0x05, 0x0c, 0x10));
  // A null pixmap skips only the picture; the ground and frame are still painted.
  const QPixmap pm = pictures_.picture(url_, r.size(), devicePixelRatioF());
  if (!pm.isNull()) {
    const QSizeF size = pm.deviceIndependentSize();
    p.setOpacity(dimmed_ ? 0.4 : 1.0);
    p.drawPixmap(QPointF(r.x() + (r.width() - size.width()) / 2, r.y() + (r.height() - size.height()) / 2), pm);
  }
  // Back to full opacity, or the frame and focus ring would fade with a dimmed picture.
  p.setOpacity(1.0);
  const bool lit = hovered() && !dimmed_;
  p.setPen(QPen(lit ? accent_ : style::withAlpha(accent_, 90), 1));
  p.setBrush(Qt::NoBrush);
  // The half pixel inset puts the one pixel line wholly inside the widget.
  p.drawRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5));
  if (showsFocusRing()) style::drawFocusRing(p, r);
}

}  // namespace pelorin::workshop
