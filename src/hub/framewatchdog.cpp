/*
 * Polls the peer's decoded frame counter on a timer and turns a lack of change into key frame
 * requests and session events. A changed counter ends the quiet spell and clears its readings.
 * Otherwise the time since the last frame decides the step, and readInbound() compares packet
 * counters to tell a broken stream from a silent network. The readings lag by a tick, as
 * statistics are requested after the previous ones are read.
 */
#include "hub/framewatchdog.h"

#include <utility>

#include "core/clock.h"
#include "core/logging.h"
#include "hub/mediapeer.h"

namespace pelorin::hub {

FrameWatchdog::FrameWatchdog(MediaPeer& peer, core::Clock& clock, Events events)
    : peer_(peer), clock_(clock), events_(std::move(events)), timer_(clock.createTimer()) {}

// Defined here because the header only declares Timer, and unique_ptr needs the complete type to
// delete it.
FrameWatchdog::~FrameWatchdog() = default;

void FrameWatchdog::start() {
  if (!timer_->isActive()) {
    lastFrameAtMs_ = clock_.nowMs();
    // The current count is the baseline, so frames decoded before watching began do not pass for a
    // new one.
    framesSeen_ = peer_.decodedVideoFrames();
    timer_->start(kWatchdogTickMs, true, [this] { checkFrames(); });
  }
}

void FrameWatchdog::stop() {
  timer_->stop();
}

void FrameWatchdog::reset() {
  framesSeen_ = 0;
  sawFrame_ = false;
  keyFrameAsked_ = false;
  stalled_ = false;
  readingSequence_ = 0;
  readVideoPackets_.reset();
  readAudioPackets_.reset();
  inboundKnown_ = false;
  inboundSinceMs_ = -1;
}

void FrameWatchdog::checkFrames() {
  const std::uint64_t frames = peer_.decodedVideoFrames();
  const std::int64_t now = clock_.nowMs();
  if (frames != framesSeen_) {
    framesSeen_ = frames;
    lastFrameAtMs_ = now;
    keyFrameAsked_ = false;
    readVideoPackets_.reset();
    readAudioPackets_.reset();
    inboundKnown_ = false;
    inboundSinceMs_ = -1;
    if (std::exchange(stalled_, false)) {
      qCInfo(lcHub) << "[P4 AV] video back on the same connection";
      events_.restored();
    }
    if (!sawFrame_) {
      sawFrame_ = true;
      events_.firstFrame();
    }
    return;
  }
  const std::int64_t quiet = now - lastFrameAtMs_;
  if (quiet >= kQuietReadMs) {
    readInbound(now);
    peer_.requestStatistics();  // read on the next tick
  }
  if (quiet >= kKeyFrameAfterMs && !keyFrameAsked_) {
    keyFrameAsked_ = true;
    keyFrameAskedAtMs_ = now;
    peer_.requestKeyFrame();
  }
  if (quiet < kStallMs) return;
  // Packets that have arrived for kStallMs without a picture, or a peer that cannot tell: a new
  // session is what helps. Silence: the network is out, and the connection is kept while ICE holds.
  const bool flowing = !inboundKnown_ || (inboundSinceMs_ >= 0 && now - inboundSinceMs_ >= kStallMs);
  // With packets flowing since the last frame, this holds at 3000 ms. If they return only after
  // 20000 ms of silence, inboundSinceMs_ is 20000 and the picture has until 23000 to come back.
  if (flowing || quiet >= kSilentStallMs) {
    if (flowing) {
      qCWarning(lcHub) << "[P4 AV] no video frame for" << quiet << "ms";
    } else {
      qCWarning(lcHub) << "[P4 AV] no video frame for" << quiet << "ms and nothing arrived";
    }
    // The timer is left running, so this repeats on later ticks until a frame arrives or stop() is
    // called.
    events_.gaveUp();
    return;
  }
  if (!stalled_) {
    stalled_ = true;
    qCInfo(lcHub) << "[P4 AV] no video frame for" << quiet << "ms and nothing arrives; the connection is kept";
    events_.stalled();
  }
}

void FrameWatchdog::readInbound(std::int64_t now) {
  const std::optional<MediaPeer::Statistics> s = peer_.latestStatistics();
  if (!s || s->sequence == readingSequence_) return;
  readingSequence_ = s->sequence;
  // Must be worked out before the readings are overwritten. A peer that reports neither counter
  // stays at its first reading, so inboundKnown_ remains false and checkFrames() gives up after
  // kStallMs.
  const bool first = !readVideoPackets_ && !readAudioPackets_;
  const bool video = readVideoPackets_ && s->packetsReceived && *s->packetsReceived > *readVideoPackets_;
  const bool audio = readAudioPackets_ && s->audioPacketsReceived && *s->audioPacketsReceived > *readAudioPackets_;
  readVideoPackets_ = s->packetsReceived;
  readAudioPackets_ = s->audioPacketsReceived;
  if (first) return;
  const bool firstComparison = !inboundKnown_;
  inboundKnown_ = true;
  if (!video && !audio) {
    inboundSinceMs_ = -1;
    return;
  }
  // Growth at the first comparison: packets never stopped since the last frame.
  if (inboundSinceMs_ < 0) inboundSinceMs_ = firstComparison ? lastFrameAtMs_ : now;
  // Audio alone triggers no request. While video packets keep growing without a picture, the
  // request is repeated, at least kKeyFrameAfterMs apart.
  if (video && (!keyFrameAsked_ || now - keyFrameAskedAtMs_ >= kKeyFrameAfterMs)) {
    keyFrameAsked_ = true;
    keyFrameAskedAtMs_ = now;
    peer_.requestKeyFrame();
  }
}

}  // namespace pelorin::hub
