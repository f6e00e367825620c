/*
 * Looks up webrtcbin's state values as fixed strings and as the session's own connection state.
 * Nothing is stored or shared, so any thread may call these functions, and the strings are
 * literals that the caller must not free. Values without a case still get an answer: "other" as a
 * name, New as a mapped state.
 */
#include "hub/media/webrtcstates.h"

namespace pelorin::media {

const char* signalingName(GstWebRTCSignalingState s) {
  switch (s) {
    case GST_WEBRTC_SIGNALING_STATE_STABLE:
      return "stable";
    case GST_WEBRTC_SIGNALING_STATE_CLOSED:
      return "closed";
    case GST_WEBRTC_SIGNALING_STATE_HAVE_LOCAL_OFFER:
      return "have-local-offer";
    case GST_WEBRTC_SIGNALING_STATE_HAVE_REMOTE_OFFER:
      return "have-remote-offer";
    // The two provisional-answer states land here as well, so "other" does not have to mean an
    // unknown value.
    default:
      return "other";
  }
}

const char* iceName(GstWebRTCICEConnectionState s) {
  switch (s) {
    case GST_WEBRTC_ICE_CONNECTION_STATE_NEW:
      return "new";
    case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING:
      return "checking";
    case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED:
      return "connected";
    case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED:
      return "completed";
    case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED:
      return "failed";
    case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED:
      return "disconnected";
    case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED:
      return "closed";
  }
  // Reached only by a value outside the enum's listed states; without a default label the compiler
  // can warn when a state is added.
  return "other";
}

const char* connectionName(GstWebRTCPeerConnectionState s) {
  switch (s) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_NEW:
      return "new";
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING:
      return "connecting";
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED:
      return "connected";
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED:
      return "disconnected";
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED:
      return "failed";
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED:
      return "closed";
  }
  return "other";
}

hub::MediaPeer::ConnectionState mapConnection(GstWebRTCPeerConnectionState s) {
  using C = hub::MediaPeer::ConnectionState;
  switch (s) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_NEW:
      return C::New;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING:
      return C::Connecting;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED:
      return C::Connected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED:
      return C::Disconnected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED:
      return C::Failed;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED:
      return C::Closed;
  }
  // An unlisted value counts as not yet connected, so it is not mistaken for a failure or a close.
  return C::New;
}

}  // namespace pelorin::media
