/*
 * Shows the frames of a slot, centred on black. A frameReady only schedules a repaint;
 * paintEvent() takes the frame and draws it. In the other direction, the widget's size and the
 * stream's size give a target size, which goes back to the slot so that later frames arrive
 * already scaled.
 */
#include "hub/media/videowidget.h"

#include <QPaintEvent>
#include <QPainter>

#include <chrono>

namespace pelorin::media {

namespace {

std::int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

VideoWidget::VideoWidget(QWidget* parent) : QWidget(parent) {
  // Qt no longer clears the background, so paintEvent() must cover every pixel of the region it is
  // asked for.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
}

VideoWidget::~VideoWidget() = default;

void VideoWidget::setSource(std::shared_ptr<VideoFrameSlot> slot) {
  if (slot_) disconnect(slot_.get(), nullptr, this, nullptr);
  slot_ = std::move(slot);
  onCleared();
  if (!slot_) return;
  connect(slot_.get(), &VideoFrameSlot::frameReady, this, &VideoWidget::onFrameReady);
  connect(slot_.get(), &VideoFrameSlot::cleared, this, &VideoWidget::onCleared);
  connect(slot_.get(), &VideoFrameSlot::naturalSizeChanged, this, &VideoWidget::onNaturalSize);
  // The slot may have learned its size before the connections were made; the signal alone would
  // miss it.
  onNaturalSize(slot_->naturalSize());
}

void VideoWidget::onFrameReady() {
  // The frame is taken when painting, so that the newest one at that moment is shown.
  update(shownRect_.isEmpty() ? rect() : shownRect_);
}

void VideoWidget::onCleared() {
  const bool had = hasPicture();
  picture_ = {};
  videoSize_ = QSize();
  if (had) {
    update();
    emit pictureChanged(false);
  }
}

void VideoWidget::onNaturalSize(const QSize& size) {
  if (size.isEmpty() || size == videoSize_) return;
  videoSize_ = size;
  updateTarget();
  emit videoSizeChanged(size);
}

void VideoWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  updateTarget();
}

void VideoWidget::updateTarget() {
  if (!slot_ || videoSize_.isEmpty()) return;
  const QSize box = (QSizeF(size()) * devicePixelRatioF()).toSize();
  QSize fitted = videoSize_.scaled(box, Qt::KeepAspectRatio);
  // Both sides are made even and at least 2. A 1280x720 stream in a box of 1001x700 pixels scales
  // to 1001x563 and becomes 1000x562.
  fitted = QSize(std::max(2, fitted.width() & ~1), std::max(2, fitted.height() & ~1));
  // Within two pixels of the stream's own size the picture is painted as it comes.
  if (std::abs(fitted.width() - videoSize_.width()) <= 2 && std::abs(fitted.height() - videoSize_.height()) <= 2) {
    fitted = QSize();
  }
  slot_->setTargetSize(fitted);
}

QRect VideoWidget::pictureRect(const QSize& imageSize) const {
  // Image pixels become logical ones: at a ratio of 2, a 1280x720 image in an 800x600 widget
  // covers 640x360 at (80, 120).
  const QSize logical = (QSizeF(imageSize) / devicePixelRatioF()).toSize();
  return QRect(QPoint((width() - logical.width()) / 2, (height() - logical.height()) / 2), logical);
}

void VideoWidget::paintEvent(QPaintEvent* event) {
  bool fresh = false;
  if (slot_) {
    if (auto frame = slot_->take()) {
      const bool had = hasPicture();
      picture_ = std::move(*frame);
      picture_.image.setDevicePixelRatio(devicePixelRatioF());
      fresh = true;
      if (!had) emit pictureChanged(true);
    }
  }
  QPainter painter(this);
  const QRect target = hasPicture() ? pictureRect(picture_.image.size()) : QRect();
  if (target != shownRect_) {
    // The picture moved or changed size: the whole widget is painted again (rare: resizes only).
    if (!event->region().contains(rect())) update();
    // onFrameReady() repaints just this area for the next frame, or the whole widget while it is
    // empty.
    shownRect_ = target;
  }
  const QRegion outside = event->region().subtracted(target);
  for (const QRect& r : outside) painter.fillRect(r, Qt::black);
  if (hasPicture()) painter.drawImage(target.topLeft(), picture_.image);
  painter.end();
  if (fresh) {
    ++painted_;
    // The observer gets a reference to picture_, which the next frame or a clear replaces, so it
    // must copy what it keeps.
    if (observer_) observer_(Painted{picture_, steadyNs()});
  }
}

}  // namespace pelorin::media
