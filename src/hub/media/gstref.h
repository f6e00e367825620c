#pragma once

#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <memory>

// Owning holders for GStreamer and GLib references: each releases its one reference when it goes.
// Elements added to a bin belong to the bin; only pipelines (and elements not yet added) are held.
namespace pelorin::media {

struct GstObjectUnref {
  void operator()(gpointer object) const noexcept { gst_object_unref(object); }
};
template <class T>
using GstObjectPtr = std::unique_ptr<T, GstObjectUnref>;
using ElementPtr = GstObjectPtr<GstElement>;
using PadPtr = GstObjectPtr<GstPad>;
using BusPtr = GstObjectPtr<GstBus>;
using ClockPtr = GstObjectPtr<GstClock>;

struct GstCapsUnref {
  void operator()(GstCaps* caps) const noexcept { gst_caps_unref(caps); }
};
using CapsPtr = std::unique_ptr<GstCaps, GstCapsUnref>;

struct GstSampleUnref {
  void operator()(GstSample* sample) const noexcept { gst_sample_unref(sample); }
};
using SamplePtr = std::unique_ptr<GstSample, GstSampleUnref>;

struct GstPromiseUnref {
  void operator()(GstPromise* promise) const noexcept { gst_promise_unref(promise); }
};
using PromisePtr = std::unique_ptr<GstPromise, GstPromiseUnref>;

struct GstSdpMessageFree {
  void operator()(GstSDPMessage* sdp) const noexcept { gst_sdp_message_free(sdp); }
};
using SdpMessagePtr = std::unique_ptr<GstSDPMessage, GstSdpMessageFree>;

struct SessionDescriptionFree {
  void operator()(GstWebRTCSessionDescription* d) const noexcept { gst_webrtc_session_description_free(d); }
};
using SessionDescriptionPtr = std::unique_ptr<GstWebRTCSessionDescription, SessionDescriptionFree>;

struct GFree {
  void operator()(gpointer p) const noexcept { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GErrorFree {
  void operator()(GError* e) const noexcept { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// Takes a new element's floating reference (for a pipeline that nothing else owns).
inline ElementPtr adoptElement(GstElement* element) {
  return ElementPtr(element ? GST_ELEMENT(gst_object_ref_sink(element)) : nullptr);
}

// Brings a pipeline to NULL and takes its bus's synchronous handler away, so nothing calls back
// into an owner that is going.
inline void stopPipeline(GstElement* pipeline) {
  gst_element_set_state(pipeline, GST_STATE_NULL);
  BusPtr bus(gst_element_get_bus(pipeline));
  gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
}

}  // namespace pelorin::media
