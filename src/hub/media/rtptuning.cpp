/*
 * Sets properties on RTP elements created deep inside a pipeline, at the moment each is added. A
 * signal handler with its own copy of the settings recognises jitter buffers and sessions by their
 * factory. Retransmission waits for a one-shot probe, because only the first packet tells which
 * payload type a jitter buffer carries.
 */
#include "hub/media/rtptuning.h"

namespace pelorin::media {

namespace {

// Goes by the factory, since an element's own name is usually numbered.
bool made(GstElement* element, const char* factoryName) {
  GstElementFactory* factory = gst_element_get_factory(element);
  return factory && !g_strcmp0(GST_OBJECT_NAME(factory), factoryName);
}

// The payload type of an RTP packet, or -1.
int payloadTypeOf(GstBuffer* buffer) {
  // Two bytes suffice: 0x80 0xE0 has version 2 in its top bits, and masking off the marker bit
  // leaves type 96.
  guint8 header[2];
  if (!buffer || gst_buffer_extract(buffer, 0, header, 2) != 2 || (header[0] >> 6) != 2) return -1;
  return header[1] & 0x7f;
}

// On the first packet into a jitter buffer (after webrtcbin has set it up): retransmission
// requests for the chosen stream.
GstPadProbeReturn onFirstPacket(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  // Packets may come as a list; its first one stands for the stream.
  if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
    GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
    buffer = list && gst_buffer_list_length(list) > 0 ? gst_buffer_list_get(list, 0) : nullptr;
  }
  const int wanted = GPOINTER_TO_INT(data);
  if (payloadTypeOf(buffer) == wanted) {
    GstObject* jitterBuffer = gst_pad_get_parent(pad);
    if (jitterBuffer) {
      g_object_set(jitterBuffer, "do-retransmission", TRUE, nullptr);
      gst_object_unref(jitterBuffer);
    }
  }
  // The probe goes after one packet, whether or not it matched.
  return GST_PAD_PROBE_REMOVE;
}

// Runs on the streaming thread that adds the element, before it handles a packet.
void onElementAdded(GstBin*, GstBin*, GstElement* element, gpointer data) {
  const auto* tuning = static_cast<const RtpTuning*>(data);
  if (made(element, "rtpjitterbuffer")) {
    if (tuning->fastStartPackets > 0) {
      g_object_set(element, "faststart-min-packets", guint(tuning->fastStartPackets), nullptr);
    }
    if (tuning->retransmittedPayloadType >= 0) {
      GstPad* sink = gst_element_get_static_pad(element, "sink");
      if (sink) {
        gst_pad_add_probe(sink, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                          &onFirstPacket, GINT_TO_POINTER(tuning->retransmittedPayloadType), nullptr);
        gst_object_unref(sink);
      }
    }
  } else if (made(element, "rtpsession")) {
    GObject* session = nullptr;
    // This returns a new reference, dropped at the end of the branch.
    g_object_get(element, "internal-session", &session, nullptr);
    if (!session) return;
    if (tuning->rtcpMinIntervalMs > 0) {
      g_object_set(session, "rtcp-min-interval", guint64(tuning->rtcpMinIntervalMs) * GST_MSECOND, nullptr);
    }
    // The property reads values below 1 as a share of the bandwidth and larger ones as an absolute
    // rate.
    if (tuning->rtcpBitsPerSecond > 0)
      g_object_set(session, "rtcp-fraction", double(tuning->rtcpBitsPerSecond), nullptr);
    g_object_unref(session);
  }
}

}  // namespace

void applyRtpTuning(GstElement* pipeline, const RtpTuning& tuning) {
  // Payload type 0 is valid, so only a negative one means unset.
  if (tuning.fastStartPackets <= 0 && tuning.rtcpMinIntervalMs <= 0 && tuning.rtcpBitsPerSecond <= 0 &&
      tuning.retransmittedPayloadType < 0) {
    return;
  }
  // The copy outlives the caller's settings and is deleted with the signal connection.
  g_signal_connect_data(
      pipeline, "deep-element-added", G_CALLBACK(&onElementAdded), new RtpTuning(tuning),
      [](gpointer data, GClosure*) { delete static_cast<RtpTuning*>(data); }, GConnectFlags(0));
}

}  // namespace pelorin::media
