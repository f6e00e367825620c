#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "hub/framewatchdog.h"
#include "hub/mediapeer.h"
#include "hub/mediastate.h"

namespace pelorin::core {
class Clock;
class Timer;
}  // namespace pelorin::core

namespace pelorin::hub {

class MediaSignalling;

// The console's side of the audio/video session with one "p4" robot: discovery, opening a session
// with the wanted video profile, the peer connection through a MediaPeer (offer rewrite, trickled
// candidates both ways), the single fallback to the last working profile, the robot's audio, the
// operator's microphone, sound files and the volume of the robot's speaker. Reports a MediaState
// after every change. One per hub link, on the UI thread; every timer runs on the given clock.
//
// Beyond opening on request, media that ends without the operator asking (a failure, a close by the
// robot, no session or answer within 10000 ms, or a stalled picture that does not come back, see
// below) is reopened by itself while the link is up, the robot online and standby off:
// "Reconnecting" and a deck-log notice, then a new `video:open` after 1, 2, 4, 4 and 4 s, at most
// five times, then "Media disconnected".
//
// A picture that stops is watched by the FrameWatchdog (framewatchdog.h): after 3000 ms without a
// decoded frame the picture is "Video stalled" (status and deck log); it is reopened when the
// watchdog gives it up, when ICE reports failed or closed, or when the robot closes.
//
// Media events go out only through MediaSignalling::sendMediaEvent(), which sends only while the
// link is up. Every asynchronous step of the peer carries the session generation; a result of an
// older generation never touches the state.
class AvSession final : public QObject {
  Q_OBJECT
 public:
  static constexpr char kProtocol[] = "webrtc-av-v2";
  static constexpr int kNegotiationTimeoutMs = 10000;
  // From the applied answer until ICE reaches a candidate pair (the peer connects): a host where
  // ICE finds no usable pair would otherwise stay "Connecting media" for ever. It ends the session
  // with "Media disconnected — check ICE/TURN", and so does a recovery that gives up after it.
  static constexpr int kIceConnectMs = 15000;
  static constexpr int kStallMs = FrameWatchdog::kStallMs;
  static constexpr int kSilentStallMs = FrameWatchdog::kSilentStallMs;
  static constexpr int kKeyFrameAfterMs = FrameWatchdog::kKeyFrameAfterMs;
  static constexpr int kWatchdogTickMs = FrameWatchdog::kWatchdogTickMs;
  static constexpr int kQuietReadMs = FrameWatchdog::kQuietReadMs;
  static constexpr int kMaxRecoveryAttempts = 5;
  static constexpr int kMaxBufferedCandidates = 32;

  struct Setup {
    QString robotId;
    bool robotMicrophoneRequested = false;  // the operator asked to hear the robot before a relink
    // Reads a speaker sound file (a path or a resource); nothing when it cannot be read. The default
    // reads with QFile.
    std::function<std::optional<QByteArray>(const QString& file)> readSound;
  };

  // `link`, `peer` and `clock` outlive the session. Sends `video:discover` at once when the link is
  // up.
  AvSession(Setup setup, MediaSignalling& link, MediaPeer& peer, core::Clock& clock, QObject* parent = nullptr);
  ~AvSession() override;

  const MediaState& state() const { return state_; }
  std::uint64_t generation() const { return generation_; }
  bool isOpening() const { return opening_; }
  bool hasSession() const { return !sessionId_.isEmpty(); }
  QString sessionId() const { return sessionId_; }
  QString wantedProfile() const { return wantedProfile_; }
  bool isPaused() const { return paused_; }
  bool robotMicrophoneRequested() const { return robotMicrophoneRequested_; }
  int recoveryAttempts() const { return recoveryAttempts_; }

  void discover();
  // Standby on closes any session; off asks for one again (resume()).
  void setPaused(bool paused);
  // Opens the wanted profile when not in standby, available, without a session or an open request,
  // and the robot offers it.
  void resume();
  void setProfile(const QString& id);
  bool enableRobotAudio();
  void disableRobotAudio();
  void toggleMicrophone();
  // The operator's microphone as chosen in the settings; empty for the system default.
  void setMicrophoneLabel(const QString& label) { microphoneLabel_ = label; }
  void playSound(const QString& file);
  void stopSound();
  void setVolume(int percent);
  // The robot's speaker volume as reported in telemetry.
  void confirmTelemetryVolume(double percent);
  // Ends the session; with `signal` and the link up, `video:close` tells the hub. Leaves the
  // status to the caller.
  void close(bool signal = true);
  // Closes and lets go of the link and the peer: no report or notice after this.
  void dispose();

 signals:
  void stateChanged(const pelorin::hub::MediaState& state);
  // A line for the deck log (upper case, " // " separators).
  void notice(const QString& text);

 private:
  enum class EndCause { Failure, RemoteClose, Timeout, Stall };
  struct Patch;

  void onMediaEvent(const QString& event, const QVariantMap& message);
  void onCapabilities(const QVariantMap& m);
  void onSession(const QVariantMap& m);
  void onSignal(const QVariantMap& m);
  void onVideoState(const QVariantMap& m);
  void onVideoClose(const QVariantMap& m);
  void onVideoError(const QVariantMap& m);
  void onVolumeState(const QVariantMap& m);
  void onLinkUp();
  void onLinkDown();
  void onReconnectGaveUp();
  void onRobotOnlineChanged(bool online);

  void onOfferCreated(std::uint64_t generation, const QString& sdp);
  void onLocalCandidate(std::uint64_t generation, const QString& candidate);
  void onGatheringComplete(std::uint64_t generation);
  void onAnswerApplied(std::uint64_t generation);
  void onPeerFailed(std::uint64_t generation, const core::Error& error);
  void onRemoteTrack(std::uint64_t generation, MediaPeer::TrackKind kind);
  void onConnectionState(std::uint64_t generation, MediaPeer::ConnectionState state);
  void onIceFailed(std::uint64_t generation, const QString& diagnostics);
  void onMicrophoneStarted(std::uint64_t generation);
  void onMicrophoneFailed(std::uint64_t generation, const core::Error& error);
  void onSoundStarted(std::uint64_t generation, int soundId);
  void onSoundEnded(std::uint64_t generation, int soundId);
  void onSoundFailed(std::uint64_t generation, int soundId);
  void onAudioOutputFailed(std::uint64_t generation);

  bool isCurrent(std::uint64_t generation) const { return generation == generation_ && peerOpen_ && !disposed_; }
  bool offered(const QString& profile) const { return state_.profiles.contains(profile); }
  bool matchesSession(const QVariantMap& m) const;
  // Sends `video:open` and marks the request outstanding when it went out.
  bool sendOpen(const QString& profile);
  void sendSignal(const QString& type, const QString& sdp);
  void addRemoteCandidate(const QString& text);
  void startPlaybackLater(int delayMs, bool retry);
  void blockRobotAudio();
  void sendVolumeNow(int percent);
  void onFirstFrame();
  void onVideoRestored();
  void onVideoStalled();
  // Closes with signalling after a failure and reports `status`, then hands over to recovery.
  void fail(const QString& status, EndCause cause);
  void mediaEnded(EndCause cause);
  void reopen();
  void cancelRecovery();
  void report(const Patch& patch);

  Setup setup_;
  MediaSignalling& link_;
  MediaPeer& peer_;
  MediaState state_;

  QString sessionId_;
  QVariant iceServers_;
  bool peerOpen_ = false;
  bool remoteDescriptionSet_ = false;
  bool answering_ = false;  // the answer was handed to the peer and is being applied
  bool localCandidatesEnded_ = false;
  QStringList remoteCandidates_;

  QString wantedProfile_ = QStringLiteral("720p30");
  std::optional<QString> lastWorkingProfile_;
  bool paused_ = false;
  bool opening_ = false;
  bool microphonePending_ = false;
  bool robotMicrophoneRequested_ = false;
  bool disposed_ = false;
  std::uint64_t generation_ = 0;
  QString microphoneLabel_;
  int currentSound_ = 0;
  int nextSoundId_ = 0;
  bool volumePending_ = false;

  // Recovery.
  int recoveryAttempts_ = 0;

  std::unique_ptr<core::Timer> volumeTimer_;
  std::unique_ptr<core::Timer> volumeAckTimer_;
  std::unique_ptr<core::Timer> playbackTimer_;
  std::unique_ptr<core::Timer> negotiationTimer_;
  std::unique_ptr<FrameWatchdog> watchdog_;
  std::unique_ptr<core::Timer> iceTimer_;
  bool iceUnreached_ = false;
  std::unique_ptr<core::Timer> recoveryTimer_;
};

}  // namespace pelorin::hub
