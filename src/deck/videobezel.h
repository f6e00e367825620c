#pragma once

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

namespace pelorin::deck {

class DeckModel;

// The deck's video area: the bezel that keeps the picture's aspect ratio, the newest JPEG frame
// (decoded on a worker; only the newest is kept, a frame of an older picture generation is
// dropped), the placeholder and standby screens, the scan lines and the head-up display over it.
// It draws the model and takes no input. A media session's video view, when there is one, lies
// in the picture's place under the same display.
class VideoBezel final : public QWidget {
  Q_OBJECT
 public:
  VideoBezel(DeckModel& model, QWidget* parent = nullptr);

  // Where the picture goes inside the widget (the bezel's inner rectangle).
  QRect pictureRect() const;
  const QImage& frame() const { return frame_; }
  // The media session's video view of the current link (null on the JPEG path or without one).
  QWidget* mediaView() const { return mediaView_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void decode(const QByteArray& jpeg, quint64 generation);
  void paintHud(QPainter& p, const QRect& r);
  void paintCentered(QPainter& p, const QRect& r);
  // What lies over the picture, whichever draws it: scan lines, the head-up display, the log line.
  void paintOverlay(QPainter& p);
  void rebuildMediaView();
  void placeMediaView();

  friend class HudLayer;

  DeckModel& model_;
  QImage frame_;
  QPixmap scanTile_;
  int decoding_ = 0;  // frames on the worker; more arriving meanwhile are dropped
  QPointer<QWidget> mediaView_;
  QWidget* hud_ = nullptr;
};

}  // namespace pelorin::deck
