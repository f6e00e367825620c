#pragma once

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "hub/mediapeer.h"

namespace pelorin::core {
class Clock;
}

namespace pelorin::media {

class MediaTap;
class UiPost;
class VideoFrameSlot;

// The WebRTC peer of the audio/video session on GStreamer's webrtcbin (max-bundle, an explicit
// jitter-buffer latency): a receive-only H.264 video transceiver and a send-and-receive
// PCMA/8000/mono audio transceiver, trickled candidates both ways, the hub's ICE servers as STUN
// and TURN, the outgoing mix (AudioMix), the robot's audio on the speakers (RobotAudioOutput) and
// the microphone (MicrophoneCapture). Decoded video goes to videoFrames(), newest frame only.
//
// Threads: GStreamer calls back on its own threads; every callback is posted to the UI thread with
// the generation it belongs to and dropped there when that generation is over. Only the UI thread
// builds, links and changes the state of the pipelines. Incoming pads are held by a blocking probe
// until the UI thread has linked them.
//
// The microphone and the speakers run in pipelines of their own: when either cannot be opened or
// breaks, the peer connection and the video go on.
class GstMediaPeer final : public hub::MediaPeer {
  Q_OBJECT
 public:
  struct Options {
    int jitterBufferLatencyMs = 50;
    // A stream's jitter buffer starts once this many packets in a row have arrived instead of
    // holding its first packet for the whole latency (0: the hold).
    int jitterBufferFastStartPackets = 2;
    // Regular RTCP reports at least this often (see RtpTuning), with this RTCP bandwidth in bit/s,
    // so that a retransmission or key-frame request after a second loss need not wait for seconds
    // (bench/net: at 10 % loss 27-29 whole frames a second against 12 with GStreamer's 5 s).
    // About ten receiver reports a second, 8 kbit/s.
    int rtcpMinIntervalMs = 100;
    int rtcpBitsPerSecond = 100000;
    // The pacing of ICE's connectivity checks (Ta) in ms, 5 being the least RFC 8445 allows; 0:
    // libnice's 20 ms. Each candidate pair waits its turn, so with a few pairs the 20 ms were most
    // of the time to the first frame (bench/av: connected after ~35 ms instead of ~100 ms).
    int iceCheckPacingMs = 5;
    // Lost video packets are asked for again (NACK, with retransmission on its own stream when the
    // robot answers with it) within the jitter buffer's latency.
    bool videoRetransmission = true;
    // After a packet the jitter buffer gave up on, a key frame is asked for at once (PLI) and no
    // picture is shown until it came: a frozen picture (which the stall recovery notices) rather
    // than a broken one, and a whole one again one key frame later (bench/net: at 1 % loss 23.5
    // whole frames a second against 1.5 without).
    bool keyFrameAfterLoss = true;
    // gst-launch descriptions for tests and benchmarks; empty: the system's devices.
    QString microphoneSource;
    QString audioSink;
    int microphoneStartTimeoutMs = 5000;
    // For measurements: every buffer of the robot's decoded audio (S16, 16 kHz, mono) with the
    // steady-clock time it arrived, on a streaming thread.
    std::function<void(const std::int16_t* samples, int count, std::int64_t arrivedNs)> robotAudioTap;
    // Recording and stills: sees the streams before they are decoded (see MediaTap). Shared by
    // every peer of the program; may be null.
    std::shared_ptr<MediaTap> tap;
  };

  explicit GstMediaPeer(core::Clock& clock, QObject* parent = nullptr);
  GstMediaPeer(core::Clock& clock, Options options, QObject* parent = nullptr);
  ~GstMediaPeer() override;

  // The decoded video of the current session, for a VideoWidget. Lives as long as the peer.
  std::shared_ptr<VideoFrameSlot> videoFrames() const { return frames_; }

  std::optional<core::Error> open(std::uint64_t generation, const Setup& setup) override;
  void close() override;
  SignalingState signalingState() const override;
  void setLocalDescription(const QString& sdp) override;
  void setRemoteAnswer(const QString& sdp) override;
  bool addRemoteCandidate(const QString& candidate) override;
  void endRemoteCandidates() override;
  void setRobotAudioMuted(bool muted) override;
  Playback startPlayback() override;
  void startMicrophone(const QString& deviceLabel) override;
  void stopMicrophone() override;
  void playSound(int soundId, const QByteArray& encoded) override;
  void stopSound() override;
  std::uint64_t decodedVideoFrames() const override;
  void requestKeyFrame() override;
  void requestStatistics() override;
  std::optional<Statistics> latestStatistics() const override { return statistics_; }

  // Whether work posted for `generation` may still run.
  bool isCurrent(std::uint64_t generation) const;

  // What GStreamer's callbacks of one generation hold (internal).
  struct Context;

 private:
  struct Session;

  void createOffer();
  void linkUnexpected(void* pad, unsigned long probe);
  void applyTargetSize();
  void onMicrophoneFailed(const core::Error& error);

  core::Clock& clock_;
  Options options_;
  std::shared_ptr<UiPost> post_;
  std::shared_ptr<VideoFrameSlot> frames_;
  std::unique_ptr<Session> session_;
  bool robotAudioMuted_ = true;
  std::optional<Statistics> statistics_;
  std::uint64_t statisticsSequence_ = 0;
};

}  // namespace pelorin::media
