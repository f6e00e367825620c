#pragma once

#include <QImage>

#include <gst/gst.h>

#include <atomic>
#include <cstdint>

namespace pelorin::media {

// What a recording sees of the peer's incoming streams, before anything is decoded. `session`
// names one peer session (unique in the process). The stream functions run on GStreamer's
// streaming threads and must not block; the buffers are the peer's own (take a reference or a
// copy, never change them).
class MediaTap {
 public:
  virtual ~MediaTap() = default;
  // One H.264 access unit as received (parsed, not decoded), with its caps.
  virtual void video(std::uint64_t session, GstBuffer* accessUnit, const GstCaps* caps) = 0;
  // The robot's A-law audio as received (depayloaded, not decoded).
  virtual void audio(std::uint64_t session, GstBuffer* alaw) = 0;
  // UI thread: the session is over; nothing more comes for it.
  virtual void sessionEnded(std::uint64_t session) = 0;
  // Whether the peer should ask the robot for a key frame now.
  virtual bool wantsKeyFrame() const = 0;
  // Whether the next decoded frame should be handed to still() at the stream's own size.
  virtual bool wantsStill() const = 0;
  virtual void still(std::uint64_t session, const QImage& frame) = 0;
};

class ClipRecorder;

// The peer's streams straight into a clip recorder (no stills), for tests and measurements; the
// console's capture service is its own tap.
class RecorderTap final : public MediaTap {
 public:
  void setRecorder(ClipRecorder* recorder) { recorder_ = recorder; }
  void video(std::uint64_t session, GstBuffer* accessUnit, const GstCaps* caps) override;
  void audio(std::uint64_t session, GstBuffer* alaw) override;
  void sessionEnded(std::uint64_t session) override;
  bool wantsKeyFrame() const override;
  bool wantsStill() const override { return false; }
  void still(std::uint64_t, const QImage&) override {}

 private:
  std::atomic<ClipRecorder*> recorder_{nullptr};
};

}  // namespace pelorin::media
