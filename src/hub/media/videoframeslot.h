#pragma once

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <optional>

namespace pelorin::media {

// One decoded video frame on its way to the screen.
struct VideoFrame {
  QImage image;                  // RGB32, already at the size it is painted at
  std::uint64_t generation = 0;  // the session it belongs to
  std::uint64_t number = 0;      // 1, 2, ... within the session
  std::int64_t arrivedNs = 0;    // steady clock (CLOCK_MONOTONIC) when the decoder handed it over
};

// The newest decoded frame of the current session, between GStreamer's streaming thread and the
// widget on the UI thread. Keeps one frame: a newer frame replaces one not yet taken, and the UI
// is told once per frame it has not yet taken. Frames of any other session are dropped, so a
// closed session never shows again.
//
// offer(), setNaturalSize() and targetSize() may be called from any thread; the rest on the UI
// thread.
class VideoFrameSlot final : public QObject {
  Q_OBJECT
 public:
  explicit VideoFrameSlot(QObject* parent = nullptr);

  // UI thread: frames of `generation` are accepted from now on; anything held is dropped.
  void setGeneration(std::uint64_t generation);
  // UI thread: the session ended; nothing is accepted until the next setGeneration().
  void clear();
  std::optional<VideoFrame> take();
  std::uint64_t generation() const { return generation_.load(); }
  // Frames delivered in the current generation.
  std::uint64_t frameCount() const { return count_.load(); }
  QSize naturalSize() const;
  // The size the picture should be scaled to on the streaming thread; empty for its own size.
  void setTargetSize(const QSize& size);
  QSize targetSize() const;

  // Any thread.
  void offer(std::uint64_t generation, QImage image, std::int64_t arrivedNs);
  void setNaturalSize(std::uint64_t generation, const QSize& size);

 signals:
  void frameReady();
  void cleared();
  void naturalSizeChanged(const QSize& size);
  void targetSizeChanged(const QSize& size);

 private:
  mutable QMutex mutex_;
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<std::uint64_t> count_{0};
  std::optional<VideoFrame> pending_;
  bool notified_ = false;
  QSize natural_;
  QSize target_;
};

}  // namespace pelorin::media
