#pragma once

#include <QString>

#include <gst/gst.h>

#include <atomic>
#include <functional>
#include <memory>

#include "core/error.h"
#include "hub/media/gstref.h"

namespace pelorin::media {

// The operator's microphone in a pipeline of its own: capture, echo cancellation (against the
// robot audio output's probe), noise suppression and automatic gain control, then S16LE 8 kHz mono
// handed to the outgoing mix. A device that cannot be opened or fails later never touches the
// peer connection.
class MicrophoneCapture {
 public:
  static constexpr int kRate = 8000;

  struct Callbacks {
    std::function<void(GstBuffer* buffer)> audio;          // streaming thread, every buffer
    std::function<void()> started;                         // any thread, at the first buffer
    std::function<void(const core::Error& error)> failed;  // any thread, at most once
  };

  // `sourceDescription`: a gst-launch description of the source; empty: the device whose display
  // name is `deviceLabel`, else the system default.
  MicrophoneCapture(const QString& sourceDescription, const QString& deviceLabel, const QString& probeName,
                    Callbacks callbacks);
  ~MicrophoneCapture();
  MicrophoneCapture(const MicrophoneCapture&) = delete;
  MicrophoneCapture& operator=(const MicrophoneCapture&) = delete;

  // UI thread. False (after the failure callback) when the capture cannot start.
  bool start(GstClock* clock, GstClockTime baseTime);

 private:
  struct Shared;
  static GstBusSyncReply onBusMessage(GstBus* bus, GstMessage* message, gpointer shared);
  static GstFlowReturn onSample(GstElement* sink, gpointer shared);

  ElementPtr pipeline_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace pelorin::media
