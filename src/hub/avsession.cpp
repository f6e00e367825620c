/*
 * Drives one robot's media session as a state machine fed by hub messages, peer callbacks, timers
 * and operator calls. A capabilities message leads to an open request, the session reply opens the
 * peer, and the offer, answer and candidates then travel between peer and hub. Every change of the
 * published state passes through report(), while close() returns the session to idle and raises
 * generation_, so that late peer results are dropped. Endings the operator did not ask for pass
 * through mediaEnded(), which schedules a new open request or gives up. Slots may call back in
 * during a report, so state is set before calls that can signal.
 */
#include "hub/avsession.h"

#include <QFile>
#include <QVariantList>

#include <algorithm>
#include <cmath>

#include "core/clock.h"
#include "core/logging.h"
#include "hub/avstatustexts.h"
#include "hub/avwirereading.h"
#include "hub/framewatchdog.h"
#include "hub/mediasignalling.h"
#include "hub/offersdp.h"

namespace pelorin::hub {

using namespace avstatus;
using namespace avwire;

namespace {

// Shown as the requested volume when a change goes unconfirmed and the robot has not yet reported
// any volume in this session.
constexpr int kDefaultVolume = 20;
constexpr int kVolumeDebounceMs = 90;
constexpr int kVolumeConfirmMs = 1500;
// An aborted playback start gets a single second try, kPlaybackRetryMs later; see
// startPlaybackLater().
constexpr int kPlaybackDelayMs = 80;
constexpr int kPlaybackRetryMs = 100;
// Both limits count QString characters and bound text from the hub before it reaches the peer. An
// oversized answer ends the session, while an oversized candidate is only dropped.
constexpr int kMaxSdpChars = 64 * 1024;
constexpr int kMaxCandidateChars = 1024;

}  // namespace

// A set of changes for report(): an empty outer optional leaves that field as it is. The two
// nested optionals can also clear a field: `.volume = std::optional<int>()` engages the outer one
// with an empty inner one, so the volume becomes unknown rather than staying unchanged. Designated
// initialisers must follow the order of these members.
struct AvSession::Patch {
  std::optional<bool> available = {};
  std::optional<QString> profile = {};
  std::optional<QStringList> profiles = {};
  std::optional<QString> status = {};
  std::optional<std::optional<QString>> profileError = {};
  std::optional<bool> video = {};
  std::optional<bool> robotAudio = {};
  std::optional<bool> robotMicrophoneEnabled = {};
  std::optional<bool> speakerReady = {};
  std::optional<bool> microphone = {};
  std::optional<bool> sound = {};
  std::optional<std::optional<int>> volume = {};
  std::optional<int> requestedVolume = {};
};

AvSession::AvSession(Setup setup, MediaSignalling& link, MediaPeer& peer, core::Clock& clock, QObject* parent)
    : QObject(parent),
      setup_(std::move(setup)),
      link_(link),
      peer_(peer),
      robotMicrophoneRequested_(setup_.robotMicrophoneRequested),
      volumeTimer_(clock.createTimer()),
      volumeAckTimer_(clock.createTimer()),
      playbackTimer_(clock.createTimer()),
      negotiationTimer_(clock.createTimer()),
      watchdog_(std::make_unique<FrameWatchdog>(peer, clock,
                                                FrameWatchdog::Events{
                                                    .firstFrame = [this] { onFirstFrame(); },
                                                    .restored = [this] { onVideoRestored(); },
                                                    .stalled = [this] { onVideoStalled(); },
                                                    .gaveUp = [this] { fail(kDisconnected, EndCause::Stall); },
                                                })),
      iceTimer_(clock.createTimer()),
      recoveryTimer_(clock.createTimer()) {
  if (!setup_.readSound) {
    setup_.readSound = [](const QString& file) -> std::optional<QByteArray> {
      QFile f(file);
      if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
      return f.readAll();
    };
  }
  // Read before discover() below, because onCapabilities() opens a session by itself only when
  // paused_ is false.
  paused_ = link_.isStandby();

  connect(&link_, &MediaSignalling::mediaEventReceived, this, &AvSession::onMediaEvent);
  connect(&link_, &MediaSignalling::linkUp, this, &AvSession::onLinkUp);
  connect(&link_, &MediaSignalling::linkDown, this, &AvSession::onLinkDown);
  connect(&link_, &MediaSignalling::reconnectGaveUp, this, &AvSession::onReconnectGaveUp);
  connect(&link_, &MediaSignalling::robotOnlineChanged, this, &AvSession::onRobotOnlineChanged);
  connect(&link_, &MediaSignalling::standbyChanged, this, &AvSession::setPaused);

  connect(&peer_, &MediaPeer::offerCreated, this, &AvSession::onOfferCreated);
  connect(&peer_, &MediaPeer::localCandidate, this, &AvSession::onLocalCandidate);
  connect(&peer_, &MediaPeer::gatheringComplete, this, &AvSession::onGatheringComplete);
  connect(&peer_, &MediaPeer::answerApplied, this, &AvSession::onAnswerApplied);
  connect(&peer_, &MediaPeer::failed, this, &AvSession::onPeerFailed);
  connect(&peer_, &MediaPeer::remoteTrack, this, &AvSession::onRemoteTrack);
  connect(&peer_, &MediaPeer::connectionStateChanged, this, &AvSession::onConnectionState);
  connect(&peer_, &MediaPeer::iceFailed, this, &AvSession::onIceFailed);
  connect(&peer_, &MediaPeer::microphoneStarted, this, &AvSession::onMicrophoneStarted);
  connect(&peer_, &MediaPeer::microphoneFailed, this, &AvSession::onMicrophoneFailed);
  connect(&peer_, &MediaPeer::soundStarted, this, &AvSession::onSoundStarted);
  connect(&peer_, &MediaPeer::soundEnded, this, &AvSession::onSoundEnded);
  connect(&peer_, &MediaPeer::soundFailed, this, &AvSession::onSoundFailed);
  connect(&peer_, &MediaPeer::audioOutputFailed, this, &AvSession::onAudioOutputFailed);

  // Comes last, so that the slots are connected before any reply to the discovery can arrive.
  if (link_.isLinkUp()) discover();
}

// Closing here still uses the link, the peer and the timers, so this has to run while all of them
// exist.
AvSession::~AvSession() {
  dispose();
}

// ---- operations -------------------------------------------------------------------------------

void AvSession::discover() {
  if (disposed_) return;
  link_.sendMediaEvent(QStringLiteral("video:discover"));
}

void AvSession::setPaused(bool paused) {
  if (disposed_ || paused == paused_) return;
  paused_ = paused;
  if (paused) {
    // Stops a waiting retry, which would otherwise fire during standby, and resets the count, so
    // that leaving standby starts with all attempts available.
    cancelRecovery();
    // Taken before close(), which clears both the session and the open request. Without media the
    // status text stays as it was.
    const bool hadMedia = hasSession() || opening_;
    close();
    if (hadMedia) report({.status = kDisconnected});
    return;
  }
  resume();
}

// Relies on the profiles from the last capabilities message. The status changes only if the
// request really went out.
void AvSession::resume() {
  if (disposed_ || paused_ || !state_.available || hasSession() || opening_ || !offered(wantedProfile_)) return;
  if (sendOpen(wantedProfile_)) report({.status = kReconnecting});
}

void AvSession::setProfile(const QString& id) {
  if (disposed_ || !offered(id)) return;
  // Choosing the current profile again does nothing while it is open or being opened. Without
  // either, it works as a manual retry, with the attempts counted from zero.
  if (id == wantedProfile_ && (hasSession() || opening_)) return;
  cancelRecovery();
  wantedProfile_ = id;
  close();
  // In standby the choice is only stored; resume() opens it when standby ends.
  if (paused_) {
    report({.profile = id, .status = kDisconnected, .profileError = std::optional<QString>()});
    return;
  }
  sendOpen(id);
  report({.profile = id, .status = kReconnecting, .profileError = std::optional<QString>()});
}

// Needs the robot's audio track to have arrived. The track is unmuted before playback starts, and
// any result other than Started undoes both the unmuting and the request through
// blockRobotAudio().
bool AvSession::enableRobotAudio() {
  if (disposed_) return false;
  if (!state_.robotAudio) {
    report({.status = kRobotAudioUnavailable});
    return false;
  }
  robotMicrophoneRequested_ = true;
  peer_.setRobotAudioMuted(false);
  if (peer_.startPlayback() == MediaPeer::Playback::Started) {
    report({.status = kRobotAudioConnected, .robotMicrophoneEnabled = true});
    return true;
  }
  blockRobotAudio();
  return false;
}

void AvSession::disableRobotAudio() {
  if (disposed_) return;
  // Only mutes, so the track stays and enabling again needs no new session. The cleared request
  // also makes the next onSession() open the peer muted.
  robotMicrophoneRequested_ = false;
  peer_.setRobotAudioMuted(true);
  report(
      {.status = state_.robotAudio ? kRobotMicrophoneMuted : kRobotAudioUnavailable, .robotMicrophoneEnabled = false});
}

// Drops the operator's request as well as muting. Otherwise the next delayed playback start would
// report the audio as enabled again without being asked.
void AvSession::blockRobotAudio() {
  robotMicrophoneRequested_ = false;
  peer_.setRobotAudioMuted(true);
  report({.status = kRobotAudioBlocked, .robotMicrophoneEnabled = false});
}

void AvSession::toggleMicrophone() {
  if (disposed_) return;
  if (state_.microphone) {
    peer_.stopMicrophone();
    report({.microphone = false});
    return;
  }
  // Starting is asynchronous: state_.microphone turns true only in onMicrophoneStarted(). The
  // pending flag keeps a second press in between from starting the microphone twice.
  if (!hasSession() || !peerOpen_ || microphonePending_) return;
  microphonePending_ = true;
  peer_.startMicrophone(microphoneLabel_);
}

void AvSession::playSound(const QString& file) {
  if (disposed_) return;
  if (!hasSession() || !peerOpen_) {
    report({.status = kSpeakerUnavailable});
    return;
  }
  // The reader is supplied by the caller and may let other code run that closes or replaces the
  // session. The generation is compared afterwards, so that the sound does not go to a different
  // session.
  const std::uint64_t generation = generation_;
  const auto data = setup_.readSound(file);
  if (generation != generation_ || !peerOpen_) return;
  if (!data || data->isEmpty()) {
    report({.status = kSpeakerUnavailable});
    return;
  }
  // Ids start at 1 and are not reset by close(), so a late signal from an earlier sound cannot
  // match a newer one; 0 means that no sound is current.
  currentSound_ = ++nextSoundId_;
  peer_.playSound(currentSound_, *data);
}

void AvSession::stopSound() {
  if (disposed_) return;
  // Cleared before the peer stops, so that an end or failure signal for this sound is ignored and
  // the state is reported once, below.
  currentSound_ = 0;
  peer_.stopSound();
  report({.sound = false});
}

// Values outside 0 to 100 are ignored, not clamped. The requested value shows at once, but the
// message waits for a pause in the changes: 30, 40 and 50 set within 90 ms of each other send only
// 50. The confirmation timer is stopped too, because it would put back the old value while a newer
// request is waiting.
void AvSession::setVolume(int percent) {
  if (disposed_ || percent < 0 || percent > 100 || !hasSession()) return;
  volumePending_ = true;
  report({.requestedVolume = percent});
  volumeTimer_->stop();
  volumeAckTimer_->stop();
  volumeTimer_->start(kVolumeDebounceMs, false, [this, percent] { sendVolumeNow(percent); });
}

void AvSession::sendVolumeNow(int percent) {
  if (!hasSession()) return;
  link_.sendMediaEvent(QStringLiteral("audio:volume"),
                       {{QStringLiteral("session_id"), sessionId_}, {QStringLiteral("percent"), percent}});
  // The wait counts from the sending, not from the operator's change. Without confirmation the
  // requested value falls back to the last one the robot reported, or to kDefaultVolume if there
  // is none.
  volumeAckTimer_->start(kVolumeConfirmMs, false, [this] {
    if (!volumePending_) return;
    volumePending_ = false;
    report({.status = kVolumeNotConfirmed, .requestedVolume = state_.volume.value_or(kDefaultVolume)});
  });
}

void AvSession::confirmTelemetryVolume(double percent) {
  // The finite and whole-number checks come before the cast, so that NaN, infinity or 42.5 never
  // becomes an int.
  if (disposed_ || !hasSession() || !std::isfinite(percent) || percent != std::floor(percent) || percent < 0 ||
      percent > 100) {
    return;
  }
  const int p = static_cast<int>(percent);
  // Telemetry may still carry the old volume while a change is under way. With 20 confirmed and 60
  // requested, a report of 20 is ignored and a report of 60 confirms the change.
  if (volumePending_ && p != state_.requestedVolume) return;
  volumePending_ = false;
  volumeAckTimer_->stop();
  report({.volume = std::optional<int>(p), .requestedVolume = p});
}

// Can be called when nothing is open: it then sends nothing and does not touch the peer, but still
// raises the generation. The recovery timer and its count, the wanted and last working profiles
// and the request for robot audio are kept, since a reopening needs them.
void AvSession::close(bool signal) {
  // Raised before anything else, so that signals the peer emits while it closes already belong to
  // an old generation and isCurrent() rejects them.
  ++generation_;
  volumeTimer_->stop();
  volumeAckTimer_->stop();
  playbackTimer_->stop();
  negotiationTimer_->stop();
  watchdog_->stop();
  iceTimer_->stop();
  volumePending_ = false;
  opening_ = false;
  microphonePending_ = false;
  if (hasSession()) {
    // Sent before sessionId_ is cleared, because the message carries the id.
    if (signal && link_.isLinkUp()) {
      link_.sendMediaEvent(QStringLiteral("video:close"), {{QStringLiteral("session_id"), sessionId_}});
    }
    sessionId_.clear();
    iceServers_.clear();
  }
  if (peerOpen_) peer_.close();
  peerOpen_ = false;
  remoteDescriptionSet_ = false;
  answering_ = false;
  localCandidatesEnded_ = false;
  remoteCandidates_.clear();
  currentSound_ = 0;
  watchdog_->reset();
  // Comes after all members are reset, since a slot on stateChanged may start a new session at
  // once. Neither the status nor the requested volume is touched.
  report({.video = false,
          .robotAudio = false,
          .robotMicrophoneEnabled = false,
          .speakerReady = false,
          .microphone = false,
          .sound = false,
          .volume = std::optional<int>()});
}

void AvSession::dispose() {
  if (disposed_) return;
  // Set before close(), so that its report still updates state_ but emits nothing. The link is
  // disconnected only afterwards, and `video:close` still goes out if a session is open and the
  // link is up.
  disposed_ = true;
  cancelRecovery();
  close();
  disconnect(&link_, nullptr, this, nullptr);
  disconnect(&peer_, nullptr, this, nullptr);
}

// ---- hub link ---------------------------------------------------------------------------------

void AvSession::onMediaEvent(const QString& event, const QVariantMap& message) {
  if (disposed_) return;
  if (event == QLatin1String("video:capabilities")) {
    onCapabilities(message);
  } else if (event == QLatin1String("video:session")) {
    onSession(message);
  } else if (event == QLatin1String("video:signal")) {
    onSignal(message);
  } else if (event == QLatin1String("video:state")) {
    onVideoState(message);
  } else if (event == QLatin1String("video:close")) {
    onVideoClose(message);
  } else if (event == QLatin1String("video:error")) {
    onVideoError(message);
  } else if (event == QLatin1String("audio:volume_state")) {
    onVolumeState(message);
  }
}

void AvSession::onLinkUp() {
  // A link that sends the discovery itself must not cause a second one from here.
  if (!link_.discoversByItself()) discover();
}

void AvSession::onLinkDown() {
  if (disposed_) return;
  // Retries are pointless without the link. Once it is back, the capabilities message that follows
  // discovery opens the wanted profile again.
  cancelRecovery();
  close(false);
  report({.status = kReconnecting});
}

void AvSession::onReconnectGaveUp() {
  if (disposed_) return;
  cancelRecovery();
  close(false);
  report({.status = kDisconnected});
}

void AvSession::onRobotOnlineChanged(bool online) {
  if (disposed_) return;
  if (online) {
    if (!link_.discoversByItself()) discover();
    // May open at once with the profiles already known, without waiting for the new discovery. The
    // capabilities message that arrives later sees opening_ or the session and does not open a
    // second time.
    resume();
    return;
  }
  cancelRecovery();
  const bool hadMedia = hasSession() || opening_;
  close();
  if (hadMedia) report({.status = kDisconnected});
}

bool AvSession::matchesSession(const QVariantMap& m) const {
  const QVariant id = m.value(QStringLiteral("session_id"));
  return hasSession() && isText(id) && id.toString() == sessionId_;
}

void AvSession::onCapabilities(const QVariantMap& m) {
  const QVariant robot = m.value(QStringLiteral("brontal_id"));
  if (!isText(robot) || robot.toString() != setup_.robotId) return;
  if (m.value(QStringLiteral("protocol")) != QVariant(QString::fromLatin1(kProtocol))) return;

  QStringList profiles;
  const QVariant list = m.value(QStringLiteral("profiles"));
  if (list.typeId() == QMetaType::QVariantList) {
    for (const QVariant& entry : list.toList()) {
      const QVariantMap p = entry.toMap();
      const QVariant id = p.value(QStringLiteral("id"));
      // Entries that are malformed, unsupported or repeated are skipped one by one, so one bad
      // entry does not cost the rest. At most 16 profiles are kept.
      if (entry.typeId() == QMetaType::QVariantMap && isText(id) && isTrue(p.value(QStringLiteral("supported"))) &&
          isProfileId(id.toString()) && !profiles.contains(id.toString()) && profiles.size() < 16) {
        profiles << id.toString();
      }
    }
  }
  const QVariantMap audio = m.value(QStringLiteral("audio")).toMap();
  const QVariant reason = audio.value(QStringLiteral("reason"));
  // The audio must match completely: pcma, 8000 Hz, one channel, both directions, marked as
  // supported and with an empty reason. A missing or non-whole number compares unequal and fails
  // the check.
  const bool audioOk = audio.value(QStringLiteral("codec")) == QVariant(QStringLiteral("pcma")) &&
                       wholeNumber(audio.value(QStringLiteral("sample_rate"))) == 8000 &&
                       wholeNumber(audio.value(QStringLiteral("channels"))) == 1 &&
                       isTrue(audio.value(QStringLiteral("send"))) && isTrue(audio.value(QStringLiteral("receive"))) &&
                       isTrue(audio.value(QStringLiteral("supported"))) && isText(reason) &&
                       reason.toString().isEmpty();

  // The robot counts as available even if its audio does not fit. In that case the status says so,
  // and no session is opened from here.
  Patch patch{.available = true, .profiles = profiles};
  // A report while the picture runs must not hide "Video connected".
  if (!state_.video) patch.status = audioOk ? kConnecting : kSpeakerUnavailable;
  report(patch);

  // Runs after the report, because offered() reads the profiles from state_.
  if (audioOk && offered(wantedProfile_) && !hasSession() && !paused_ && !opening_) sendOpen(wantedProfile_);
}

void AvSession::onSession(const QVariantMap& m) {
  const QVariant robot = m.value(QStringLiteral("brontal_id"));
  const QVariant id = m.value(QStringLiteral("session_id"));
  if (!isText(robot) || robot.toString() != setup_.robotId) return;
  if (m.value(QStringLiteral("protocol")) != QVariant(QString::fromLatin1(kProtocol))) return;
  if (!isText(id) || id.toString().isEmpty() || id.toString().size() > 256) return;
  // The operator can choose another profile between the open request and this reply, so the reply
  // is checked against the current wish.
  if (m.value(QStringLiteral("profile")) != QVariant(wantedProfile_)) {
    // A session for a profile given up meanwhile: the robot need not keep it.
    if (id.toString() != sessionId_) {
      link_.sendMediaEvent(QStringLiteral("video:close"), {{QStringLiteral("session_id"), id.toString()}});
    }
    return;
  }

  // Ends any earlier session without telling the hub and also settles the open request: opening_
  // is cleared and the timer waiting for a session is stopped. It must come before the new id is
  // stored, which it would erase.
  close(false);
  // Standby can begin while the open request is still outstanding. There was no id to close at
  // that time, so the session is turned away now.
  if (paused_) {
    link_.sendMediaEvent(QStringLiteral("video:close"), {{QStringLiteral("session_id"), id.toString()}});
    return;
  }
  sessionId_ = id.toString();
  iceServers_ = m.value(QStringLiteral("ice_servers"));
  ++generation_;
  const std::uint64_t generation = generation_;
  report({.profile = wantedProfile_,
          .status = kConnecting,
          .video = false,
          .robotAudio = false,
          .robotMicrophoneEnabled = false,
          .speakerReady = false});
  // The same timer now waits for the answer. A slow robot therefore gets up to 10 s to deliver the
  // session and another 10 s until its answer is applied.
  negotiationTimer_->start(kNegotiationTimeoutMs, false, [this] {
    qCWarning(lcHub) << "[P4 AV] no answer within" << kNegotiationTimeoutMs << "ms";
    fail(kDisconnected, EndCause::Timeout);
  });

  // Set before open(), because isCurrent() requires it and would drop signals emitted during the
  // call.
  peerOpen_ = true;
  const auto error = peer_.open(generation, {.iceServers = iceServers_, .robotAudioMuted = !robotMicrophoneRequested_});
  // If the generation has moved on during open(), this session has already been closed or
  // replaced, and its error must not end the newer one.
  if (error && generation == generation_) {
    qCWarning(lcHub).noquote() << "[P4 AV] peer setup failed:" << error->message;
    peerOpen_ = false;  // nothing of it is left to close
    fail(error->message.isEmpty() ? kDisconnected : error->message, EndCause::Failure);
  }
}

void AvSession::onSignal(const QVariantMap& m) {
  if (!matchesSession(m) || !peerOpen_) return;
  const QVariant type = m.value(QStringLiteral("type"));
  const QVariant sdp = m.value(QStringLiteral("sdp"));
  if (!isText(sdp)) return;
  if (type == QVariant(QStringLiteral("candidate"))) {
    const QString text = sdp.toString();
    if (text.size() > kMaxCandidateChars) {
      qCWarning(lcHub) << "[P4 AV] ICE candidate rejected (too long)";
      return;
    }
    // Candidates can be passed on only after the answer has been applied. Earlier ones wait in
    // order in remoteCandidates_, with room for 32; a 33rd ends the session.
    if (remoteDescriptionSet_) {
      addRemoteCandidate(text);
      return;
    }
    if (remoteCandidates_.size() >= kMaxBufferedCandidates) {
      qCWarning(lcHub) << "[P4 AV] more than" << kMaxBufferedCandidates << "candidates before the answer";
      fail(kDisconnected, EndCause::Failure);
      return;
    }
    remoteCandidates_ << text;
    return;
  }
  if (type == QVariant(QStringLiteral("answer"))) {
    // Once an answer has been applied the peer is no longer in this state, so a repeated answer is
    // ignored.
    if (peer_.signalingState() != MediaPeer::SignalingState::HaveLocalOffer) return;
    if (sdp.toString().size() > kMaxSdpChars) {
      qCWarning(lcHub) << "[P4 AV] answer failed: too large";
      fail(kDisconnected, EndCause::Failure);
      return;
    }
    // Set before the call, so that onPeerFailed() can tell a rejected answer from a failed setup
    // even if the peer reports it immediately.
    answering_ = true;
    peer_.setRemoteAnswer(sdp.toString());
  }
}

void AvSession::addRemoteCandidate(const QString& text) {
  if (text == QLatin1String("end-of-candidates")) {
    peer_.endRemoteCandidates();
    return;
  }
  // Candidates may come as SDP attribute lines: "a=candidate:..." loses its first two characters
  // and becomes "candidate:...". A rejected candidate is only logged, as others may still connect.
  const QString line = text.startsWith(QLatin1String("a=")) ? text.mid(2) : text;
  if (!peer_.addRemoteCandidate(line)) qCWarning(lcHub) << "[P4 AV] ICE candidate rejected";
}

void AvSession::onVideoState(const QVariantMap& m) {
  if (!matchesSession(m)) return;
  const QVariant value = m.value(QStringLiteral("state"));
  if (!isText(value)) return;
  const QString state = plain(value.toString());
  if (state == QLatin1String("connected")) {
    lastWorkingProfile_ = wantedProfile_;
    return;
  }
  const bool failedState = state.startsWith(QLatin1String("failed"));
  if (!failedState && state != QLatin1String("closed")) return;

  // Copied before close(), whose report can run slots that change the members. The error text
  // below also needs the failed profile after wantedProfile_ has been set back.
  const QString wanted = wantedProfile_;
  const auto last = lastWorkingProfile_;
  close();
  const QString profileError = wanted + QStringLiteral(" unavailable: ") + state;
  // Example: 720p30 was connected, and the newly chosen 1080p30 fails. The session goes back to
  // 720p30 at once, without using a recovery attempt, and the error names 1080p30. If 720p30 then
  // fails too, it equals the last working profile, so there is no further fallback and normal
  // recovery takes over.
  if (failedState && last && *last != wanted && offered(*last) && !paused_) {
    qCWarning(lcHub).noquote() << "[P4 AV]" << wanted << "failed; back to" << *last;
    wantedProfile_ = *last;
    sendOpen(*last);
    report({.profile = *last, .status = kReconnecting, .profileError = std::optional<QString>(profileError)});
    return;
  }
  if (failedState) {
    report({.status = QStringLiteral("Media disconnected: ") + state,
            .profileError = std::optional<QString>(profileError)});
    mediaEnded(EndCause::Failure);
  } else {
    report({.status = kDisconnected, .profileError = std::optional<QString>()});
    mediaEnded(EndCause::RemoteClose);
  }
}

void AvSession::onVideoClose(const QVariantMap& m) {
  if (!matchesSession(m)) return;
  // The other side has already ended the session, so no `video:close` is sent back.
  close(false);
  report({.status = kDisconnected});
  mediaEnded(EndCause::RemoteClose);
}

void AvSession::onVideoError(const QVariantMap& m) {
  const QVariant reason = m.value(QStringLiteral("reason"));
  const QString text = isText(reason) ? plain(reason.toString()) : QString();
  qCWarning(lcHub).noquote() << "[P4 AV] video:error" << text;
  // Remembered before it is cleared: the last line needs to know whether this error answered an
  // open request. An error on a first open, with no attempts counted, is shown but not retried.
  const bool wasOpening = opening_;
  opening_ = false;
  // With a session the timer is waiting for the answer and must keep running.
  if (!hasSession()) negotiationTimer_->stop();
  if (!state_.video) {
    report({.status =
                QStringLiteral("Media disconnected: ") + (text.isEmpty() ? QStringLiteral("signaling error") : text)});
  }
  // A reopening that the hub turned down counts as a failed attempt.
  if (wasOpening && recoveryAttempts_ > 0 && !hasSession()) mediaEnded(EndCause::Failure);
}

void AvSession::onVolumeState(const QVariantMap& m) {
  if (!matchesSession(m)) return;
  if (isTrue(m.value(QStringLiteral("success")))) {
    const auto percent = wholeNumber(m.value(QStringLiteral("percent")));
    if (!percent || *percent < 0 || *percent > 100) return;
    const int p = static_cast<int>(*percent);
    // A success for an older request: the actual volume is recorded, but the newer request stays
    // pending. With 60 requested and 40 reported, volume becomes 40 and requestedVolume stays 60;
    // if nothing confirms 60 in time, the request falls back to 40.
    if (volumePending_ && p != state_.requestedVolume) {
      report({.volume = std::optional<int>(p)});
      return;
    }
    volumePending_ = false;
    volumeAckTimer_->stop();
    report({.volume = std::optional<int>(p), .requestedVolume = p});
    return;
  }
  volumePending_ = false;
  volumeAckTimer_->stop();
  const QVariant reason = m.value(QStringLiteral("reason"));
  const QString text = isText(reason) ? plain(reason.toString()) : QString();
  Patch patch{.status = text.isEmpty() ? kSpeakerUnavailable : kSpeakerUnavailable + QStringLiteral(": ") + text};
  // Puts the control back to the last volume the robot reported. If there is none, the requested
  // value stays.
  if (state_.volume) patch.requestedVolume = *state_.volume;
  report(patch);
}

// ---- peer -------------------------------------------------------------------------------------

void AvSession::onOfferCreated(std::uint64_t generation, const QString& sdp) {
  if (!isCurrent(generation) || !hasSession()) return;
  // The robot and the local description get the same rewritten text, so both ends negotiate from
  // one offer.
  const QString offer = rewriteOfferSdp(sdp);
  // The offer goes out before the local description is set, so that no local candidate can reach
  // the robot ahead of it.
  sendSignal(QStringLiteral("offer"), offer);
  peer_.setLocalDescription(offer);
}

void AvSession::onLocalCandidate(std::uint64_t generation, const QString& candidate) {
  if (!isCurrent(generation) || !hasSession() || localCandidatesEnded_) return;
  // The end of gathering can arrive as an empty candidate or as its own signal. Both lead to
  // onGatheringComplete(), where localCandidatesEnded_ makes sure the end marker is sent once per
  // session.
  if (candidate.isEmpty()) {
    onGatheringComplete(generation);
    return;
  }
  sendSignal(QStringLiteral("candidate"), candidate);
}

void AvSession::onGatheringComplete(std::uint64_t generation) {
  if (!isCurrent(generation) || !hasSession() || localCandidatesEnded_) return;
  localCandidatesEnded_ = true;
  sendSignal(QStringLiteral("candidate"), QStringLiteral("end-of-candidates"));
}

void AvSession::sendSignal(const QString& type, const QString& sdp) {
  link_.sendMediaEvent(
      QStringLiteral("video:signal"),
      {{QStringLiteral("session_id"), sessionId_}, {QStringLiteral("type"), type}, {QStringLiteral("sdp"), sdp}});
}

void AvSession::onAnswerApplied(std::uint64_t generation) {
  if (!isCurrent(generation) || !hasSession()) return;
  // Set before the buffer is emptied, so that candidates arriving from now on go straight to the
  // peer.
  remoteDescriptionSet_ = true;
  answering_ = false;
  negotiationTimer_->stop();
  iceTimer_->start(kIceConnectMs, false, [this] {
    qCWarning(lcHub) << "[P4 AV] ICE reached no candidate pair within" << kIceConnectMs << "ms";
    // Set before fail(), because mediaEnded() reads it to choose the final status. close() does
    // not clear it, so it lasts through later attempts until a peer connects.
    iceUnreached_ = true;
    fail(kCheckIce, EndCause::Failure);
  });
  // Moved out first, because a close() during the loop clears the member and would invalidate the
  // iteration. The generation check stops the rest from reaching another session's peer.
  const QStringList buffered = std::exchange(remoteCandidates_, {});
  for (const QString& text : buffered) {
    if (generation != generation_) return;
    addRemoteCandidate(text);
  }
}

void AvSession::onPeerFailed(std::uint64_t generation, const core::Error& error) {
  if (!isCurrent(generation)) return;
  qCWarning(lcHub).noquote() << (answering_ ? "[P4 AV] answer failed:" : "[P4 AV] peer setup failed:")
                             << plain(error.message);
  // A rejected answer shows the general status, with its details only in the log. A setup failure
  // shows the peer's own message when it has one.
  fail(answering_ || error.message.isEmpty() ? kDisconnected : error.message, EndCause::Failure);
}

// Later tracks of a kind already present are ignored. An audio track does not yet mean audible
// sound: robotMicrophoneEnabled turns true only when playback has started.
void AvSession::onRemoteTrack(std::uint64_t generation, MediaPeer::TrackKind kind) {
  if (!isCurrent(generation)) return;
  if (kind == MediaPeer::TrackKind::Video) {
    if (state_.video) return;
    report({.status = kVideoConnected, .video = true});
  } else {
    if (state_.robotAudio) return;
    report({.status = robotMicrophoneRequested_ ? kRobotAudioConnected : kRobotMicrophoneMuted, .robotAudio = true});
  }
  startPlaybackLater(kPlaybackDelayMs, false);
}

// No generation is needed here, because close() stops this timer. The first abort leads to one
// retry; a second abort or a failure blocks the robot's audio and leaves the video alone.
void AvSession::startPlaybackLater(int delayMs, bool retry) {
  playbackTimer_->start(delayMs, false, [this, retry] {
    switch (peer_.startPlayback()) {
      case MediaPeer::Playback::Started:
        // Playback also starts for a video track alone, so the audio is reported only if it was
        // requested and its track is present.
        if (robotMicrophoneRequested_ && state_.robotAudio) {
          report({.status = kRobotAudioConnected, .robotMicrophoneEnabled = true});
        }
        return;
      case MediaPeer::Playback::Aborted:
        if (!retry) {
          startPlaybackLater(kPlaybackRetryMs, true);
          return;
        }
        break;
      case MediaPeer::Playback::Failed:
        break;
    }
    blockRobotAudio();
  });
}

void AvSession::onConnectionState(std::uint64_t generation, MediaPeer::ConnectionState state) {
  if (!isCurrent(generation)) return;
  switch (state) {
    case MediaPeer::ConnectionState::Connected:
      iceTimer_->stop();
      iceUnreached_ = false;
      report({.speakerReady = true});
      // Frames are watched only from here on; until then the negotiation and ICE timers limit the
      // wait.
      watchdog_->start();
      break;
    // The connection may recover from this, so the session stays open. The watchdog or a later
    // Failed state decides whether it ends.
    case MediaPeer::ConnectionState::Disconnected:
      report({.speakerReady = false});
      break;
    case MediaPeer::ConnectionState::Failed:
    case MediaPeer::ConnectionState::Closed:
      qCWarning(lcHub) << "[P4 AV] peer connection" << state;
      fail(kCheckIce, EndCause::Failure);
      break;
    default:
      break;
  }
}

void AvSession::onIceFailed(std::uint64_t generation, const QString& diagnostics) {
  if (generation != generation_) return;
  // Only logged: the session ends through the connection state, so calling fail() here too could
  // count one failure twice.
  qCWarning(lcHub).noquote() << "[P4 AV] ICE failed; check TURN" << diagnostics;
}

void AvSession::onMicrophoneStarted(std::uint64_t generation) {
  if (!isCurrent(generation) || !microphonePending_) return;
  microphonePending_ = false;
  report({.microphone = true});
}

void AvSession::onMicrophoneFailed(std::uint64_t generation, const core::Error& error) {
  if (!isCurrent(generation)) return;
  microphonePending_ = false;
  qCWarning(lcHub).noquote() << "[P4 AV] microphone:" << plain(error.message);
  report({.status = error.kind == core::Error::Kind::Refused ? kMicrophonePermission : kMicrophoneUnavailable,
          .microphone = false});
}

void AvSession::onSoundStarted(std::uint64_t generation, int soundId) {
  // A sound that was stopped or replaced has a different id, so its late signals cannot change the
  // state of the current one.
  if (!isCurrent(generation) || soundId != currentSound_) return;
  report({.sound = true});
}

void AvSession::onSoundEnded(std::uint64_t generation, int soundId) {
  if (!isCurrent(generation) || soundId != currentSound_) return;
  currentSound_ = 0;
  report({.sound = false});
}

void AvSession::onSoundFailed(std::uint64_t generation, int soundId) {
  if (!isCurrent(generation) || soundId != currentSound_) return;
  currentSound_ = 0;
  report({.status = kSpeakerUnavailable, .sound = false});
}

void AvSession::onAudioOutputFailed(std::uint64_t generation) {
  if (!isCurrent(generation)) return;
  qCWarning(lcHub) << "[P4 AV] robot audio output failed";
  blockRobotAudio();
}

// ---- recovery ---------------------------------------------------------------------------------

void AvSession::onFirstFrame() {
  if (recoveryAttempts_ > 0) emit notice(QStringLiteral("MEDIA LINK // VIDEO RESTORED"));
  // The count is reset by a decoded frame, not by an opened session. Sessions that open but show
  // no picture therefore use up the attempts instead of retrying for ever.
  recoveryAttempts_ = 0;
}

void AvSession::onVideoRestored() {
  report({.status = kVideoConnected});
  emit notice(QStringLiteral("MEDIA LINK // VIDEO RESTORED"));
}

void AvSession::onVideoStalled() {
  report({.status = kVideoStalled});
  emit notice(QStringLiteral("MEDIA LINK // VIDEO STALLED // WAITING FOR THE NETWORK"));
}

// The order matters: mediaEnded() does nothing while a session or an open request exists, so
// close() comes first. The status is reported before it, because a scheduled retry replaces it
// with "Reconnecting".
void AvSession::fail(const QString& status, EndCause cause) {
  close();
  report({.status = status});
  mediaEnded(cause);
}

void AvSession::mediaEnded(EndCause cause) {
  // A slot that ran during the preceding report may already have opened a new session, which makes
  // a retry unnecessary.
  if (disposed_ || opening_ || hasSession()) return;
  if (!link_.isLinkUp() || !link_.isRobotOnline() || paused_ || !state_.available || !offered(wantedProfile_)) {
    cancelRecovery();
    return;
  }
  if (recoveryAttempts_ >= kMaxRecoveryAttempts) {
    // Also resets the count, so a later open by the operator or after a reconnect has all its
    // retries again.
    cancelRecovery();
    report({.status = iceUnreached_ ? kCheckIce : kDisconnected});
    emit notice(QStringLiteral("MEDIA LINK // RECOVERY FAILED // MEDIA DISCONNECTED"));
    return;
  }
  // Doubles from one second and is capped: counts 0 to 4 give 1000, 2000, 4000, then 8000 and
  // 16000 cut to 4000 ms. The count is raised afterwards, so the first notice reads "RETRY 1/5 IN
  // 1 S".
  const int delay = std::min(1000 << recoveryAttempts_, 4000);
  ++recoveryAttempts_;
  QString what;
  switch (cause) {
    case EndCause::Failure:
      what = QStringLiteral("STREAM FAILED");
      break;
    case EndCause::RemoteClose:
      what = QStringLiteral("STREAM CLOSED BY ROBOT");
      break;
    case EndCause::Timeout:
      what = QStringLiteral("NO ANSWER");
      break;
    case EndCause::Stall:
      what = QStringLiteral("VIDEO STALLED");
      break;
  }
  report({.status = kReconnecting});
  emit notice(QStringLiteral("MEDIA LINK // %1 // RETRY %2/%3 IN %4 S")
                  .arg(what)
                  .arg(recoveryAttempts_)
                  .arg(kMaxRecoveryAttempts)
                  .arg(delay / 1000));
  recoveryTimer_->start(delay, false, [this] { reopen(); });
}

void AvSession::reopen() {
  if (disposed_ || opening_ || hasSession()) return;
  // Checked again because the link, the robot or the offered profiles may have changed during the
  // delay.
  if (!link_.isLinkUp() || !link_.isRobotOnline() || paused_ || !state_.available || !offered(wantedProfile_)) {
    cancelRecovery();
    report({.status = kDisconnected});
    return;
  }
  if (sendOpen(wantedProfile_)) report({.status = kReconnecting});
}

void AvSession::cancelRecovery() {
  recoveryTimer_->stop();
  recoveryAttempts_ = 0;
}

bool AvSession::sendOpen(const QString& profile) {
  // Any open request replaces a waiting retry, so that two cannot overlap. The attempt count is
  // left alone, because reopen() also comes through here and its failures must add up.
  recoveryTimer_->stop();
  const bool sent = link_.sendMediaEvent(
      QStringLiteral("video:open"), {{QStringLiteral("protocol"), kProtocol}, {QStringLiteral("profile"), profile}});
  // Nothing is marked as outstanding when the message did not go out, so a later call can try
  // again.
  if (!sent) return false;
  opening_ = true;
  negotiationTimer_->start(kNegotiationTimeoutMs, false, [this] {
    qCWarning(lcHub) << "[P4 AV] no session within" << kNegotiationTimeoutMs << "ms";
    opening_ = false;
    fail(kDisconnected, EndCause::Timeout);
  });
  return true;
}

void AvSession::report(const Patch& p) {
  MediaState next = state_;
  if (p.available) next.available = *p.available;
  if (p.profile) next.profile = *p.profile;
  if (p.profiles) next.profiles = *p.profiles;
  if (p.status) next.status = *p.status;
  if (p.profileError) next.profileError = *p.profileError;
  if (p.video) next.video = *p.video;
  if (p.robotAudio) next.robotAudio = *p.robotAudio;
  if (p.robotMicrophoneEnabled) next.robotMicrophoneEnabled = *p.robotMicrophoneEnabled;
  if (p.speakerReady) next.speakerReady = *p.speakerReady;
  if (p.microphone) next.microphone = *p.microphone;
  if (p.sound) next.sound = *p.sound;
  if (p.volume) next.volume = *p.volume;
  if (p.requestedVolume) next.requestedVolume = *p.requestedVolume;
  // Reports that change nothing emit nothing, so callers need not check first. state_ is updated
  // before the signal, and slots reading state() see the new values.
  if (next == state_) return;
  state_ = next;
  if (!disposed_) emit stateChanged(state_);
}

}  // namespace pelorin::hub
