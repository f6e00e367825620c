#pragma once

#include <gst/gst.h>

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "hub/media/gstmediapeer.h"
#include "hub/media/gstref.h"
#include "hub/media/uipost.h"

namespace pelorin::media {

class RobotAudioOutput;

// What GStreamer's callbacks of one generation may touch. Each callback holds its own reference.
struct GstMediaPeer::Context {
  std::shared_ptr<UiPost> post;
  GstMediaPeer* peer = nullptr;  // only inside work posted to the UI thread
  std::uint64_t generation = 0;
  std::shared_ptr<VideoFrameSlot> frames;
  std::atomic<RobotAudioOutput*> output{nullptr};  // cleared before the output goes
  std::function<void(const std::int16_t*, int, std::int64_t)> audioTap;
  std::shared_ptr<MediaTap> tap;
  std::uint64_t tapSession = 0;  // unique in the process, for the tap
  std::atomic<std::int64_t> keyFrameAskedNs{0};
  PadPtr depaySink;  // where a key frame is asked for
  PadPtr videoIn;    // the first element of each incoming branch
  PadPtr audioIn;
  std::atomic<bool> videoLinked{false};
  std::atomic<bool> audioLinked{false};
  // The outgoing audio flows only while the peer connection is up: webrtcbin holds packets back
  // until DTLS is done and then sends them at once, which the robot's playback keeps as delay.
  std::atomic<bool> audioFlows{false};
  // An ICE failure is reported with statistics, which come later; a "failed" connection state in
  // the meantime waits for it, so that the diagnostic is written before the session closes.
  std::mutex iceMutex;
  bool iceFailedReported = false;
  bool statsPending = false;
  bool connectionFailedHeld = false;

  // Runs `work` on the UI thread if this generation is still current there.
  void toUi(std::function<void(GstMediaPeer&)> work) {
    post->post([p = peer, g = generation, w = std::move(work)] {
      if (p->isCurrent(g)) w(*p);
    });
  }
};

// Helpers for GStreamer's callbacks of the peer: each callback's user data is its own reference
// to the context of the generation it was connected for.
namespace gstpeer {

using ContextRef = std::shared_ptr<GstMediaPeer::Context>;

// Connects a GObject signal whose user data is its own reference to the context.
template <class Callback>
void connectWithContext(gpointer instance, const char* signal, Callback callback, const ContextRef& context) {
  g_signal_connect_data(
      instance, signal, G_CALLBACK(callback), new ContextRef(context),
      [](gpointer data, GClosure*) { delete static_cast<ContextRef*>(data); }, GConnectFlags(0));
}

inline GstPromise* promiseWithContext(GstPromiseChangeFunc func, const ContextRef& context) {
  return gst_promise_new_with_change_func(func, new ContextRef(context),
                                          [](gpointer data) { delete static_cast<ContextRef*>(data); });
}

inline ContextRef& contextOf(gpointer data) {
  return *static_cast<ContextRef*>(data);
}

// The error a promise of webrtcbin replied with, or empty.
QString promiseError(GstPromise* promise);

// The steady clock's time, in nanoseconds.
std::int64_t steadyNs();

}  // namespace gstpeer

}  // namespace pelorin::media
