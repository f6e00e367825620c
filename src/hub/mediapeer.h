#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>

#include "core/error.h"

namespace pelorin::hub {

// The WebRTC side of the audio/video session: one peer connection at a time with a receive-only
// H.264 video transceiver and a send-and-receive PCMA/8000/mono audio transceiver, the outgoing
// audio mix (microphone, sound files, master gain) and the playback of the robot's audio. The
// product uses media::GstMediaPeer; tests use a fake.
//
// Every peer connection belongs to the session generation it was opened with. Each signal carries
// that generation; once close() or the next open() has returned, no signal of the earlier
// generation follows. All calls and signals are on the UI thread.
class MediaPeer : public QObject {
  Q_OBJECT
 public:
  enum class ConnectionState { New, Connecting, Connected, Disconnected, Failed, Closed };
  Q_ENUM(ConnectionState)
  enum class SignalingState { Stable, HaveLocalOffer, Closed };
  enum class TrackKind { Video, Audio };
  // Starting playback of the robot's audio: started, interrupted (worth one more try), or failed.
  enum class Playback { Started, Aborted, Failed };

  struct Setup {
    QVariant iceServers;          // the hub's `ice_servers` as received: a list, or anything else for none
    bool robotAudioMuted = true;  // the robot's audio starts muted unless the operator asked for it
  };

  // The video stream's counters from the peer connection's statistics, totals since the stream
  // began; `sequence` grows with each new reading, so that a reader tells a new one from the last.
  struct Statistics {
    std::uint64_t sequence = 0;
    std::optional<std::int64_t> packetsReceived;
    std::optional<std::int64_t> packetsLost;
    std::optional<std::int64_t> bytesReceived;
    std::optional<double> roundTripMs;
    // The robot's audio stream, packets received: whether the transport still carries anything
    // while the video is silent.
    std::optional<std::int64_t> audioPacketsReceived;
  };

  using QObject::QObject;
  ~MediaPeer() override = default;

  // Builds a new peer connection for `generation` (closing any earlier one) and starts creating the
  // offer: offerCreated() or failed() follows. An error here is final for this generation; its
  // message is a status text ("H.264 is unavailable", "PCMA/8000/mono is unavailable", ...).
  virtual std::optional<core::Error> open(std::uint64_t generation, const Setup& setup) = 0;
  // Ends the peer connection, the mix, the capture and the playback, and forgets the last picture.
  virtual void close() = 0;

  virtual SignalingState signalingState() const = 0;
  // The (rewritten) offer as the local description; local candidates follow.
  virtual void setLocalDescription(const QString& sdp) = 0;
  // The robot's answer: answerApplied() or failed() follows.
  virtual void setRemoteAnswer(const QString& sdp) = 0;
  // One remote candidate line ("candidate:..."), for media line index 0. False when it is refused.
  virtual bool addRemoteCandidate(const QString& candidate) = 0;
  virtual void endRemoteCandidates() = 0;

  virtual void setRobotAudioMuted(bool muted) = 0;
  virtual Playback startPlayback() = 0;

  // Captures the operator's microphone (the device with this label, else the default) with echo
  // cancellation, noise suppression and automatic gain control into the mix.
  virtual void startMicrophone(const QString& deviceLabel) = 0;
  virtual void stopMicrophone() = 0;
  // Decodes `encoded` (WAV, MP3, ...) into the mix in place of any sound that plays.
  virtual void playSound(int soundId, const QByteArray& encoded) = 0;
  virtual void stopSound() = 0;

  // Video frames decoded in this generation so far.
  virtual std::uint64_t decodedVideoFrames() const = 0;
  virtual void requestKeyFrame() = 0;
  // Asks the peer connection for its statistics; latestStatistics() has them once they came.
  // A peer without statistics has none.
  virtual void requestStatistics() {}
  virtual std::optional<Statistics> latestStatistics() const { return std::nullopt; }

 signals:
  void offerCreated(std::uint64_t generation, const QString& sdp);
  void localCandidate(std::uint64_t generation, const QString& candidate);
  // Gathering ended: the session sends "end-of-candidates".
  void gatheringComplete(std::uint64_t generation);
  void answerApplied(std::uint64_t generation);
  // The offer could not be made or the answer not applied.
  void failed(std::uint64_t generation, const pelorin::core::Error& error);
  void remoteTrack(std::uint64_t generation, pelorin::hub::MediaPeer::TrackKind kind);
  void connectionStateChanged(std::uint64_t generation, pelorin::hub::MediaPeer::ConnectionState state);
  // ICE failed: the signalling, ICE and connection states and the number of statistics reports.
  void iceFailed(std::uint64_t generation, const QString& diagnostics);
  void microphoneStarted(std::uint64_t generation);
  void microphoneFailed(std::uint64_t generation, const pelorin::core::Error& error);
  void soundStarted(std::uint64_t generation, int soundId);
  void soundEnded(std::uint64_t generation, int soundId);
  void soundFailed(std::uint64_t generation, int soundId);
  // The robot's audio can no longer be played (the video goes on).
  void audioOutputFailed(std::uint64_t generation);
};

}  // namespace pelorin::hub
