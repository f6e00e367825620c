#pragma once

#include <QImage>
#include <QWidget>

#include <optional>

#include "deck/terminal/qrmatrix.h"

namespace pelorin::terminal {

// A payment's QR code: its modules dark on a light square with a four-module quiet zone, scaled
// by whole pixels per module; "[ERR] QR UNAVAILABLE" when the payload cannot be a code. The
// payload is drawn only, never opened. The picture is built once per payload, not per paint.
class QrGridWidget final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kQuietZone = 4;  // modules of light border on each side

  explicit QrGridWidget(QWidget* parent = nullptr);

  void setPayload(const QString& payload);
  bool hasCode() const { return matrix_.has_value(); }
  // The code with its quiet zone at one pixel per module (null without a code).
  const QImage& picture() const { return picture_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool set_ = false;
  QString payload_;
  std::optional<QrMatrix> matrix_;
  QImage picture_;
};

}  // namespace pelorin::terminal
