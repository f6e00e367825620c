#pragma once

#include <gst/gst.h>

#include "hub/mediapeer.h"

namespace pelorin::media {

// The video stream's figures in a reply of webrtcbin's "get-stats". With bundling every RTP
// stream reports the same kind and codec ("video", the first codec), so the video's inbound stream
// is told from the audio's by its own RTP source (SSRC) statistics: the one on the 90 kHz video
// clock (the audio's runs at 8 kHz) that carried the most packets (retransmissions have a stream
// of their own on that clock). The round trip comes from the robot's reports of what it
// received (our audio), which cross the same bundled transport.
hub::MediaPeer::Statistics videoStatistics(const GstStructure* reply);

}  // namespace pelorin::media
