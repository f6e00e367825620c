#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace pelorin::core {
class Clock;
class Timer;
}  // namespace pelorin::core

namespace pelorin::hub {

class MediaPeer;

// The frame watchdog of one audio/video session: watches the peer's decoded frames while the peer
// connection is up and tells the session when the picture stalls, comes back or is past saving.
//
// A picture that stops: after 1000 ms without a decoded frame a key frame is asked for; after
// 3000 ms the picture is stalled. What happens then depends on what still arrives, read from the
// peer's statistics each watchdog tick while no frame comes:
// - nothing at all (no video and no audio packet: the network is out): the peer connection is kept
//   while ICE holds, so that the picture comes back as soon as the network does. A key frame is
//   asked for as soon as video packets arrive again. It is given up after 35000 ms of silence: ICE
//   agents give up on a pair 30 s after its last answer (consent freshness; the robot's agent
//   checks every 5 s and gives up after 6 failures), so past that nothing is left to ride out, and
//   their own verdict comes first.
// - packets, but no decodable picture for 3000 ms (a stream that broke, or a robot whose video
//   stopped while its audio goes on): given up, as a new session is what helps.
// A peer without statistics is given up after 3000 ms without a frame.
class FrameWatchdog final {
 public:
  static constexpr int kStallMs = 3000;
  static constexpr int kSilentStallMs = 35000;
  static constexpr int kKeyFrameAfterMs = 1000;
  static constexpr int kWatchdogTickMs = 250;
  // Without a frame for this long, each watchdog tick reads the peer's statistics.
  static constexpr int kQuietReadMs = 500;

  struct Events {
    std::function<void()> firstFrame;  // the first frame of the connection
    std::function<void()> restored;    // frames again on the connection that was kept
    std::function<void()> stalled;     // no frame and nothing arrives: the connection is kept
    std::function<void()> gaveUp;      // past saving: the session is to be reopened
  };

  // `peer` and `clock` outlive the watchdog.
  FrameWatchdog(MediaPeer& peer, core::Clock& clock, Events events);
  ~FrameWatchdog();

  // Starts watching from now unless already watching.
  void start();
  void stop();
  // Forgets the frames and readings of the connection that ended.
  void reset();

 private:
  void checkFrames();
  // The peer's latest statistics while no frame comes: whether packets arrive, and a key frame
  // request as soon as video packets come back.
  void readInbound(std::int64_t now);

  MediaPeer& peer_;
  core::Clock& clock_;
  Events events_;

  std::uint64_t framesSeen_ = 0;
  std::int64_t lastFrameAtMs_ = 0;
  bool sawFrame_ = false;
  bool keyFrameAsked_ = false;
  std::int64_t keyFrameAskedAtMs_ = 0;
  bool stalled_ = false;  // the stall was reported and the peer kept
  // Readings of the statistics in the current spell without frames.
  std::uint64_t readingSequence_ = 0;
  std::optional<std::int64_t> readVideoPackets_;
  std::optional<std::int64_t> readAudioPackets_;
  bool inboundKnown_ = false;         // two readings were compared
  std::int64_t inboundSinceMs_ = -1;  // packets have arrived since then; -1 while nothing arrives

  std::unique_ptr<core::Timer> timer_;
};

}  // namespace pelorin::hub
