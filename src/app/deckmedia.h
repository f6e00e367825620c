#pragma once

#include <memory>

#include "deck/deckmediasession.h"
#include "hub/media/gstmediapeer.h"

namespace pelorin::core {
class Clock;
}

namespace pelorin::app {

// The deck's media session over the real thing: the link's own signalling
// (hub::HubLinkMediaSignalling), the session's rules (hub::AvSession) and the GStreamer WebRTC
// peer; its video view is a media::VideoWidget on the peer's decoded frames. One per hub link;
// HubDeckLink disposes of it before the link closes.
//
// `timers` drives the session's timers; `peerClock` the peer's (GStreamer keeps real time).
// `peerOptions` picks the devices (empty: the system's).
deck::DeckMediaFactory makeDeckMediaFactory(core::Clock& timers, core::Clock& peerClock,
                                            media::GstMediaPeer::Options peerOptions = {});

}  // namespace pelorin::app
