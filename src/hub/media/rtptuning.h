#pragma once

#include <gst/gst.h>

namespace pelorin::media {

// How the RTP elements that webrtcbin makes inside itself (when the transport and each stream's
// first packet appear) are set up. webrtcbin does not expose them; a pipeline's
// "deep-element-added" sees each one before it handles a packet.
struct RtpTuning {
  // A stream's jitter buffer starts once this many packets in a row have arrived instead of
  // holding its first packet for the whole latency (0: the hold).
  int fastStartPackets = 2;
  // The shortest time between two regular RTCP reports of the transport's session (0: GStreamer's
  // 5 s). Feedback (a retransmission request, a key-frame request) may go out early, but only once
  // between two regular reports; with the default a second loss within those 5 s waited for the
  // next report, far beyond the jitter buffer's latency.
  int rtcpMinIntervalMs = 0;
  // The jitter buffer of the stream with this RTP payload type asks for lost packets again (-1:
  // as webrtcbin sets it). webrtcbin 1.22 sets each bundled jitter buffer from every transceiver
  // in turn, so the last one's choice (the audio's: no) won for the video too.
  int retransmittedPayloadType = -1;
  // The session's RTCP bandwidth in bit/s (0: GStreamer's 5 % of the RTP bandwidth it sees).
  int rtcpBitsPerSecond = 0;
};

// Applies `tuning` to every rtpjitterbuffer and rtpsession that appears in `pipeline` from now on.
void applyRtpTuning(GstElement* pipeline, const RtpTuning& tuning);

}  // namespace pelorin::media
