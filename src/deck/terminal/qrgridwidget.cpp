#include "deck/terminal/qrgridwidget.h"

#include <QPainter>

#include "deck/terminal/terminalaccessible.h"
#include "shell/theme.h"

namespace pelorin::terminal {

namespace {
const QColor kDark(0x04, 0x08, 0x0b);
const QColor kLight(0xf4, 0xf8, 0xf6);
}  // namespace

QrGridWidget::QrGridWidget(QWidget* parent) : QWidget(parent) {
  installTerminalAccessibility();  // before the name is set: that builds the interface
  setAccessibleName(QStringLiteral("Vostrel payment QR code"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void QrGridWidget::setPayload(const QString& payload) {
  if (set_ && payload == payload_) return;
  set_ = true;
  payload_ = payload;
  matrix_ = encodeQr(payload);
  picture_ = QImage();
  if (matrix_) {
    const int side = matrix_->size + 2 * kQuietZone;
    picture_ = QImage(side, side, QImage::Format_RGB32);
    picture_.fill(kLight);
    for (int y = 0; y < matrix_->size; ++y)
      for (int x = 0; x < matrix_->size; ++x)
        if (matrix_->dark(x, y)) picture_.setPixelColor(x + kQuietZone, y + kQuietZone, kDark);
  }
  // What it is for, never what it encodes.
  setAccessibleDescription(matrix_ ? QStringLiteral("Payment link, to scan with a payment app")
                                   : QStringLiteral("[ERR] QR UNAVAILABLE"));
  updateGeometry();
  update();
}

QSize QrGridWidget::sizeHint() const {
  const int side = picture_.isNull() ? 0 : picture_.width() * 3;
  return picture_.isNull() ? QSize(200, 24) : QSize(side, side);
}

void QrGridWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (picture_.isNull()) {
    p.setFont(shell::theme::font(13, true, 700));
    p.setPen(shell::theme::kNeonRed);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("[ERR] QR UNAVAILABLE"));
    return;
  }
  // Whole pixels per module keep every module the same size (scanners need square modules).
  const int scale = qMax(1, qMin(width(), height()) / picture_.width());
  // A 300 by 320 widget and a 33-pixel picture give scale 9 and side 297. In a widget smaller than
  // the picture the scale stays 1 and the edges fall outside.
  const int side = picture_.width() * scale;
  const QRect target((width() - side) / 2, (height() - side) / 2, side, side);
  p.drawImage(target, picture_);  // no smoothing: nearest pixel, crisp modules
}

}  // namespace pelorin::terminal
