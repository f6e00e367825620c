/*
 * Reduces webrtcbin's statistics reply to a few figures on video, audio and round trip. One pass
 * visits the reply's fields, each of which may hold a nested report, and tells the streams apart
 * by their RTP clock rate. A report that is missing, mistyped or incomplete is skipped, and its
 * figures stay as they were.
 */
#include "hub/media/webrtcstatistics.h"

#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace pelorin::media {

namespace {

// A counter of a statistics report as a signed 64-bit number, whatever integer type it has.
std::optional<std::int64_t> counterOf(const GstStructure* report, const char* field) {
  const GValue* v = gst_structure_get_value(report, field);
  if (!v) return std::nullopt;
  switch (G_VALUE_TYPE(v)) {
    case G_TYPE_UINT64:
      // Clamped before the cast, so a huge counter cannot turn negative.
      return std::int64_t(std::min<guint64>(g_value_get_uint64(v), guint64(INT64_MAX)));
    case G_TYPE_INT64:
      return std::int64_t(g_value_get_int64(v));
    case G_TYPE_UINT:
      return std::int64_t(g_value_get_uint(v));
    case G_TYPE_INT:
      return std::int64_t(g_value_get_int(v));
    default:
      return std::nullopt;
  }
}

}  // namespace

hub::MediaPeer::Statistics videoStatistics(const GstStructure* reply) {
  hub::MediaPeer::Statistics out;
  if (!reply) return out;
  auto structureIn = [](const GstStructure* s, const char* field) -> const GstStructure* {
    const GValue* v = gst_structure_get_value(s, field);
    // The returned structure belongs to the reply and is valid only as long as that is.
    return v && G_VALUE_HOLDS(v, GST_TYPE_STRUCTURE) ? gst_value_get_structure(v) : nullptr;
  };
  const int n = gst_structure_n_fields(reply);
  for (int i = 0; i < n; ++i) {
    const GstStructure* r = structureIn(reply, gst_structure_nth_field_name(reply, i));
    if (!r) continue;
    GstWebRTCStatsType type = GstWebRTCStatsType(0);
    if (!gst_structure_get(r, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr)) continue;
    if (type == GST_WEBRTC_STATS_INBOUND_RTP) {
      // The clock rate is not in the report itself but in this nested source structure.
      const GstStructure* source = structureIn(r, "gst-rtpsource-stats");
      int clockRate = 0;
      if (!source || !gst_structure_get_int(source, "clock-rate", &clockRate)) continue;
      if (clockRate == 8000) out.audioPacketsReceived = counterOf(r, "packets-received");
      if (clockRate != 90000) continue;
      // Retransmissions come on a stream of their own on the same clock, with a few packets: the
      // picture's stream is the one that carried the most.
      const std::optional<std::int64_t> received = counterOf(r, "packets-received");
      // With 12 packets first and 900 later, the second report replaces the first; in the other
      // order it is skipped. All three counters are then set together, so they describe one
      // stream.
      if (out.packetsReceived && received.value_or(0) <= *out.packetsReceived) continue;
      out.packetsReceived = received;
      out.packetsLost = counterOf(r, "packets-lost");
      out.bytesReceived = counterOf(r, "bytes-received");
    } else if (type == GST_WEBRTC_STATS_REMOTE_INBOUND_RTP) {
      double rtt = 0;
      // Given in seconds: 0.045 becomes 45 ms. Of several valid reports the last one counts.
      if (gst_structure_get_double(r, "round-trip-time", &rtt) && rtt >= 0 && std::isfinite(rtt)) {
        out.roundTripMs = rtt * 1000.0;
      }
    }
  }
  return out;
}

}  // namespace pelorin::media
