#pragma once

#include <gst/webrtc/webrtc.h>

#include "hub/mediapeer.h"

// webrtcbin's states by name, for diagnostics, and as the session sees them.
namespace pelorin::media {

const char* signalingName(GstWebRTCSignalingState s);
const char* iceName(GstWebRTCICEConnectionState s);
const char* connectionName(GstWebRTCPeerConnectionState s);
hub::MediaPeer::ConnectionState mapConnection(GstWebRTCPeerConnectionState s);

}  // namespace pelorin::media
