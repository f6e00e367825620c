#pragma once

#include <QString>

#include <gst/gst.h>

#include <atomic>
#include <functional>
#include <memory>

#include "hub/media/gstref.h"

namespace pelorin::media {

// Plays the robot's decoded audio (S16LE, 16 kHz, mono) on the system's output, in a pipeline of
// its own: when the output cannot be opened or breaks, the peer connection and the video go on.
// The echo canceller's probe sits in this pipeline, so the microphone's echo cancellation hears
// what the speakers play; both pipelines run on the same clock and base time.
class RobotAudioOutput {
 public:
  static constexpr int kRate = 16000;

  // `sinkDescription`: a gst-launch description of the output (empty: autoaudiosink).
  // `onFailure` is called from any thread, at most once, when the output fails.
  RobotAudioOutput(const QString& probeName, const QString& sinkDescription, std::function<void()> onFailure);
  ~RobotAudioOutput();
  RobotAudioOutput(const RobotAudioOutput&) = delete;
  RobotAudioOutput& operator=(const RobotAudioOutput&) = delete;

  // UI thread. False when the output could not even start.
  bool start(GstClock* clock, GstClockTime baseTime);
  void setMuted(bool muted);
  bool hasFailed() const { return failed_->load(); }

  // Any thread: one buffer of decoded audio.
  void push(GstBuffer* buffer);

 private:
  static GstBusSyncReply onBusMessage(GstBus* bus, GstMessage* message, gpointer self);
  void fail();

  ElementPtr pipeline_;
  GstElement* source_ = nullptr;
  GstElement* volume_ = nullptr;
  std::shared_ptr<std::atomic<bool>> failed_ = std::make_shared<std::atomic<bool>>(false);
  std::function<void()> onFailure_;
};

}  // namespace pelorin::media
