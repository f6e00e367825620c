#pragma once

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>

#include "hub/media/videoframeslot.h"

namespace pelorin::media {

// The robot's live video, drawn without a GPU: each decoded frame arrives already scaled (on the
// streaming thread) to the largest size that fits the widget with the stream's aspect ratio, and
// is painted 1:1, centred on black. Only the newest frame is kept, and only the picture's area is
// repainted when a frame comes. The deck lays its HUD over this widget as child widgets.
//
// With no session, or after the session that sent the picture closed, the widget is plain black
// (no stale frame); hasPicture() says whether a frame is shown.
class VideoWidget final : public QWidget {
  Q_OBJECT
 public:
  // Timing of one frame that reached the screen (for measurements).
  struct Painted {
    const VideoFrame& frame;
    std::int64_t paintedNs;  // steady clock, when painting ended
  };

  explicit VideoWidget(QWidget* parent = nullptr);
  ~VideoWidget() override;

  // The frames to show (the peer's slot); null shows black.
  void setSource(std::shared_ptr<VideoFrameSlot> slot);
  bool hasPicture() const { return !picture_.image.isNull(); }
  // The stream's own size (the aspect ratio of the picture), or empty before the first frame.
  QSize videoSize() const { return videoSize_; }
  // The frame shown now (null when none).
  const QImage& currentImage() const { return picture_.image; }
  std::uint64_t paintedFrames() const { return painted_; }
  // Called after every paint that put a new frame on screen.
  void setPaintObserver(std::function<void(const Painted&)> observer) { observer_ = std::move(observer); }

 signals:
  void videoSizeChanged(const QSize& size);
  void pictureChanged(bool hasPicture);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void onFrameReady();
  void onCleared();
  void onNaturalSize(const QSize& size);
  void updateTarget();
  QRect pictureRect(const QSize& imageSize) const;

  std::shared_ptr<VideoFrameSlot> slot_;
  VideoFrame picture_;
  QRect shownRect_;
  QSize videoSize_;
  std::uint64_t painted_ = 0;
  std::function<void(const Painted&)> observer_;
};

}  // namespace pelorin::media
