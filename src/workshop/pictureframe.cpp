/*
 * Paints one cached picture centred on a dark ground inside a thin accent frame, and picks the
 * 16:10 size such a frame should have.
 */
#include "workshop/pictureframe.h"

#include <QPainter>

#include "workshop/picturecache.h"
#include "workshop/workshopstyle.h"

namespace pelorin::workshop {

PictureFrame::PictureFrame(PictureCache& pictures, QWidget* parent) : QWidget(parent), pictures_(pictures) {
  // Qt no longer clears the background, so paintEvent() must cover the whole widget.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// Tries the widths from the largest down: a 900 by 500 box is too low for 896 by 560 and gets 768
// by 480. The last return applies even to a smaller box.
QSize PictureFrame::fittingSize(QSize box) {
  for (const int w : {1024, 896, 768, 640, 512, 384, 256}) {
    const QSize s(w, w * 10 / 16);
    if (s.width() <= box.width() && s.height() <= box.height()) return s;
  }
  return {160, 100};
}

void PictureFrame::setPicture(const QString& url, const QColor& accent, const QString& alternative) {
  url_ = url;
  accent_ = accent;
  setAccessibleName(alternative);
  update();
}

void PictureFrame::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  p.fillRect(r, QColor(0x05, 0x0c, 0x10));
  const QPixmap pm = pictures_.picture(url_, r.size(), devicePixelRatioF());
  if (!pm.isNull()) {
    const QSizeF s = pm.deviceIndependentSize();
    p.drawPixmap(QPointF((r.width() - s.width()) / 2, (r.height() - s.height()) / 2), pm);
  }
  p.setPen(QPen(style::withAlpha(accent_, 140), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace pelorin::workshop
