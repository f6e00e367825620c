/*
 * Passes the newest decoded frame from the streaming thread to the UI thread under one mutex.
 * offer() stores a frame and queues frameReady, and take() empties the slot and allows the next
 * notice. setGeneration() decides whose frames are accepted; with 0 none are.
 */
#include "hub/media/videoframeslot.h"

namespace pelorin::media {

VideoFrameSlot::VideoFrameSlot(QObject* parent) : QObject(parent) {}

void VideoFrameSlot::setGeneration(std::uint64_t generation) {
  {
    QMutexLocker lock(&mutex_);
    generation_ = generation;
    count_ = 0;
    pending_.reset();
    natural_ = QSize();
  }
  // Emitted after the lock is released, since a directly connected slot may call take() or
  // naturalSize(), which lock the same mutex.
  emit cleared();
}

void VideoFrameSlot::clear() {
  setGeneration(0);
}

std::optional<VideoFrame> VideoFrameSlot::take() {
  QMutexLocker lock(&mutex_);
  notified_ = false;
  return std::exchange(pending_, std::nullopt);
}

QSize VideoFrameSlot::naturalSize() const {
  QMutexLocker lock(&mutex_);
  return natural_;
}

void VideoFrameSlot::setTargetSize(const QSize& size) {
  {
    QMutexLocker lock(&mutex_);
    if (size == target_) return;
    target_ = size;
  }
  emit targetSizeChanged(size);
}

QSize VideoFrameSlot::targetSize() const {
  QMutexLocker lock(&mutex_);
  return target_;
}

void VideoFrameSlot::offer(std::uint64_t generation, QImage image, std::int64_t arrivedNs) {
  QMutexLocker lock(&mutex_);
  if (generation == 0 || generation != generation_) return;
  const std::uint64_t number = ++count_;
  pending_ = VideoFrame{std::move(image), generation, number, arrivedNs};
  // With frames 1, 2 and 3 offered before a take(), one frameReady goes out and take() returns
  // frame 3.
  if (notified_) return;
  notified_ = true;
  QMetaObject::invokeMethod(this, &VideoFrameSlot::frameReady, Qt::QueuedConnection);
}

void VideoFrameSlot::setNaturalSize(std::uint64_t generation, const QSize& size) {
  {
    QMutexLocker lock(&mutex_);
    if (generation == 0 || generation != generation_ || size == natural_) return;
    natural_ = size;
  }
  QMetaObject::invokeMethod(
      this,
      [this, generation, size] {
        // The session may have changed while this call was queued, so the generation is checked
        // again.
        if (generation == generation_) emit naturalSizeChanged(size);
      },
      Qt::QueuedConnection);
}

}  // namespace pelorin::media
