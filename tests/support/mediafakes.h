/*
 * Stands in for the hub link and the WebRTC stack, so media code can run in a test with no network
 * and no devices. Outgoing calls are appended to lists the test reads back, while return values
 * come from public fields the test sets beforehand. In the other direction, helper methods emit
 * the base classes' signals. Nothing happens by itself: an offer, an answer being applied or a
 * state change arrives when the test raises it. The records are not cleared on reconnect or
 * reopen, so they span the whole test.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QStringList>
#include <QVariantMap>

#include <optional>

#include "hub/mediapeer.h"
#include "hub/mediasignalling.h"

// A hub link whose state the test sets; it records what was sent (only while up, as the link does).
class FakeMediaSignalling final : public pelorin::hub::MediaSignalling {
 public:
  bool up = false;
  bool online = false;
  bool standby = false;
  bool discovers = false;  // the link sends `video:discover` by itself, as the hub link does
  QList<QPair<QString, QVariantMap>> sent;

  bool isLinkUp() const override { return up; }
  bool isRobotOnline() const override { return online; }
  bool isStandby() const override { return standby; }
  bool discoversByItself() const override { return discovers; }
  bool sendMediaEvent(const QString& event, const QVariantMap& payload = {}) override {
    // A refused event leaves no trace in `sent`, so a test sees an attempt made while down only
    // through the false result.
    if (!up) return false;
    sent.append({event, payload});
    return true;
  }

  // Connect with the robot online, as after `auth_quellor` and its status.
  void bringUp(bool robotOnline = true) {
    // Set before the signal, because a directly connected slot runs inside the emit and may send
    // at once; with `up` still false that event would be refused and lost.
    up = true;
    emit linkUp();
    if (robotOnline) setOnline(true);
  }
  void dropLink() {
    up = false;
    // The robot goes offline without robotOnlineChanged; listeners get linkDown alone. `standby`
    // keeps its value across the drop.
    online = false;
    emit linkDown();
  }
  void setOnline(bool on) {
    online = on;
    emit robotOnlineChanged(on);
  }
  void setStandby(bool on) {
    standby = on;
    emit standbyChanged(on);
  }
  // Does not look at `up`, so an event can also be delivered while the link is down.
  void deliver(const QString& event, const QVariantMap& payload) { emit mediaEventReceived(event, payload); }

  QList<QVariantMap> sentOf(const QString& event) const {
    QList<QVariantMap> out;
    for (const auto& [name, payload] : sent) {
      if (name == event) out << payload;
    }
    return out;
  }
  QStringList sentNames() const {
    QStringList out;
    for (const auto& entry : sent) out << entry.first;
    return out;
  }
};

// A peer that records every call; the test plays the WebRTC stack's part through the emit helpers.
class FakeMediaPeer final : public pelorin::hub::MediaPeer {
 public:
  struct Open {
    std::uint64_t generation = 0;
    Setup setup;
  };
  QList<Open> opens;
  int closes = 0;
  std::optional<pelorin::core::Error> openError;
  SignalingState signaling = SignalingState::Stable;
  QStringList calls;  // "local:<sdp>", "answer:<sdp>", "candidate:<line>", "end-of-candidates", "mute:1", ...
  QList<Playback> playbackResults;  // consumed in order; Started when empty
  std::uint64_t frames = 0;
  int keyFrameRequests = 0;
  bool refuseCandidates = false;

  // Still gives the last generation after close(), so the emit helpers can raise late signals from
  // a peer already closed. It is 0 before the first open.
  std::uint64_t generation() const { return opens.isEmpty() ? 0 : opens.last().generation; }
  bool isOpen() const { return open_; }

  std::optional<pelorin::core::Error> open(std::uint64_t generation, const Setup& setup) override {
    // Recorded before the error check: a failed open also counts in `opens` and moves generation()
    // on, but leaves `open_`, `signaling` and `frames` as they were.
    opens.append({generation, setup});
    if (openError) return openError;
    open_ = true;
    signaling = SignalingState::Stable;
    frames = 0;
    return std::nullopt;
  }
  void close() override {
    ++closes;
    open_ = false;
    signaling = SignalingState::Closed;
  }
  SignalingState signalingState() const override { return signaling; }
  void setLocalDescription(const QString& sdp) override {
    calls << QStringLiteral("local:") + sdp;
    signaling = SignalingState::HaveLocalOffer;
  }
  void setRemoteAnswer(const QString& sdp) override {
    calls << QStringLiteral("answer:") + sdp;
    signaling = SignalingState::Stable;
  }
  bool addRemoteCandidate(const QString& candidate) override {
    calls << QStringLiteral("candidate:") + candidate;
    // A refused candidate is in `calls` as well; the flag changes only the result.
    return !refuseCandidates;
  }
  void endRemoteCandidates() override { calls << QStringLiteral("end-of-candidates"); }
  void setRobotAudioMuted(bool muted) override { calls << QStringLiteral("mute:%1").arg(muted ? 1 : 0); }
  Playback startPlayback() override {
    calls << QStringLiteral("play");
    return playbackResults.isEmpty() ? Playback::Started : playbackResults.takeFirst();
  }
  void startMicrophone(const QString& label) override { calls << QStringLiteral("mic:") + label; }
  void stopMicrophone() override { calls << QStringLiteral("mic-stop"); }
  void playSound(int soundId, const QByteArray& encoded) override {
    calls << QStringLiteral("sound:%1:%2").arg(soundId).arg(QString::fromLatin1(encoded));
  }
  void stopSound() override { calls << QStringLiteral("sound-stop"); }
  std::uint64_t decodedVideoFrames() const override { return frames; }
  void requestKeyFrame() override { ++keyFrameRequests; }
  // Statistics: a request takes a reading of the packet counters the test sets (when `statistics`
  // is on), which latestStatistics() returns from then on.
  void requestStatistics() override {
    // Counted even with `statistics` off, when the old reading stays. With videoPackets at 10, a
    // request reads 10; raising the field to 20 shows only after the next request, whose sequence
    // is one higher.
    ++statisticsRequests;
    if (!statistics) return;
    Statistics s;
    s.sequence = ++statisticsSequence;
    s.packetsReceived = videoPackets;
    s.audioPacketsReceived = audioPackets;
    reading = s;
  }
  std::optional<Statistics> latestStatistics() const override { return reading; }
  bool statistics = false;
  std::int64_t videoPackets = 0;
  std::int64_t audioPackets = 0;
  int statisticsRequests = 0;
  std::uint64_t statisticsSequence = 0;
  std::optional<Statistics> reading;

  QStringList callsStartingWith(const QString& prefix) const {
    // Anchored and escaped so the prefix matches literally at the start: "mic" finds both "mic:"
    // entries and "mic-stop", "mic:" only the former.
    return calls.filter(QRegularExpression("^" + QRegularExpression::escape(prefix)));
  }

  // The stack's side, for the generation opened last.
  void offer(const QString& sdp) { emit offerCreated(generation(), sdp); }
  void candidate(const QString& line) { emit localCandidate(generation(), line); }
  void gathered() { emit gatheringComplete(generation()); }
  void applied() { emit answerApplied(generation()); }
  void track(TrackKind kind) { emit remoteTrack(generation(), kind); }
  // Emits and nothing more: isOpen() and `signaling` keep their values whatever state is reported,
  // and the same holds for fail().
  void state(ConnectionState s) { emit connectionStateChanged(generation(), s); }
  void fail(const QString& message) { emit failed(generation(), pelorin::core::Error::media(message)); }

 private:
  bool open_ = false;
};
