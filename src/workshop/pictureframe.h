#pragma once

#include <QWidget>

namespace pelorin::workshop {

class PictureCache;

// A picture from the cache at a fixed size, in a frame of the accent colour. Its accessible
// name is the picture's alternative text.
class PictureFrame : public QWidget {
  Q_OBJECT
 public:
  PictureFrame(PictureCache& pictures, QWidget* parent = nullptr);
  void setPicture(const QString& url, const QColor& accent, const QString& alternative);
  QString url() const { return url_; }

  // The largest of the picture sizes (16:10, never above the pictures' own 1024 x 640) inside
  // `box`.
  static QSize fittingSize(QSize box);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PictureCache& pictures_;
  QString url_;
  QColor accent_;
};

}  // namespace pelorin::workshop
