/*
 * Gives a deck its media session by joining the hub link's signalling, a WebRTC peer and the
 * session rules of hub::AvSession behind the deck's own interface. Commands pass down to the
 * session, except standby, which goes to the signalling, and statistics, which come from the peer.
 * State travels the other way: each change is converted to the deck's type, cached and emitted
 * again.
 */
#include "app/deckmedia.h"

#include "hub/avsession.h"
#include "hub/hublink.h"
#include "hub/hublinkmediasignalling.h"
#include "hub/media/videowidget.h"

namespace pelorin::app {

namespace {

// Copies field by field, so a field added to both types must be added here too, or the deck keeps
// seeing its default.
deck::DeckMediaState toDeck(const hub::MediaState& s) {
  deck::DeckMediaState d;
  d.available = s.available;
  d.profile = s.profile;
  d.profiles = s.profiles;
  d.status = s.status;
  d.profileError = s.profileError;
  d.video = s.video;
  d.robotAudio = s.robotAudio;
  d.robotMicrophoneEnabled = s.robotMicrophoneEnabled;
  d.speakerReady = s.speakerReady;
  d.microphone = s.microphone;
  d.sound = s.sound;
  d.volume = s.volume;
  d.requestedVolume = s.requestedVolume;
  return d;
}

class AvDeckMedia final : public deck::DeckMediaSession {
 public:
  AvDeckMedia(hub::HubLink& link, const deck::DeckMediaSetup& setup, core::Clock& timers, core::Clock& peerClock,
              const media::GstMediaPeer::Options& options)
      : signalling_(link), peer_(peerClock, options) {
    // The deck's standby before the session exists: the session starts paused.
    signalling_.setStandby(setup.paused);
    // Built in the body, not in the initializer list, because standby has to be set on the
    // signalling first.
    av_ = std::make_unique<hub::AvSession>(
        hub::AvSession::Setup{
            .robotId = setup.robotId, .robotMicrophoneRequested = setup.robotMicrophoneRequested, .readSound = {}},
        signalling_, peer_, timers);
    av_->setMicrophoneLabel(setup.microphoneLabel);
    // Taken once by hand, since the connection below delivers only later changes; state() is thus
    // valid as soon as the constructor returns.
    state_ = toDeck(av_->state());
    connect(av_.get(), &hub::AvSession::stateChanged, this, [this](const hub::MediaState& s) {
      state_ = toDeck(s);
      emit stateChanged(state_);
    });
    connect(av_.get(), &hub::AvSession::notice, this, &DeckMediaSession::notice);
  }

  ~AvDeckMedia() override {
    // No report from here on; the session's `video:close` goes out while the link is up.
    av_->disconnect(this);
    av_->dispose();
    av_.reset();
  }

  const deck::DeckMediaState& state() const override { return state_; }
  void setPaused(bool paused) override { signalling_.setStandby(paused); }
  void resume() override { av_->resume(); }
  void setProfile(const QString& profile) override { av_->setProfile(profile); }
  bool enableRobotAudio() override { return av_->enableRobotAudio(); }
  void disableRobotAudio() override { av_->disableRobotAudio(); }
  void playSound(const QString& file) override { av_->playSound(file); }
  void stopSound() override { av_->stopSound(); }
  void setVolume(int percent) override { av_->setVolume(percent); }
  void confirmTelemetryVolume(double percent) override { av_->confirmTelemetryVolume(percent); }
  void setMicrophoneLabel(const QString& label) override { av_->setMicrophoneLabel(label); }
  void close() override { av_->close(true); }
  // Only asks the peer for new figures; counters() returns whatever arrived last, so a call right
  // after this one may still give the older set.
  void refreshCounters() override { peer_.requestStatistics(); }
  std::optional<Counters> counters() const override {
    const std::optional<hub::MediaPeer::Statistics> s = peer_.latestStatistics();
    // Nothing until the first statistics have arrived. The sequence number is passed on so that a
    // caller can tell a fresh set from one it has already seen.
    if (!s) return std::nullopt;
    Counters c;
    c.sequence = s->sequence;
    c.counters.packetsReceived = s->packetsReceived;
    c.counters.packetsLost = s->packetsLost;
    c.counters.bytesReceived = s->bytesReceived;
    c.counters.roundTripMs = s->roundTripMs;
    // Read from the peer at the time of the call, not from the statistics snapshot, so it can
    // advance while the sequence stays the same.
    c.counters.framesDecoded = std::int64_t(peer_.decodedVideoFrames());
    return c;
  }

  QWidget* createVideoView(QWidget* parent) override {
    auto* view = new media::VideoWidget(parent);
    view->setObjectName(QStringLiteral("deckMediaVideo"));
    view->setSource(peer_.videoFrames());
    connect(view, &media::VideoWidget::videoSizeChanged, this, &DeckMediaSession::videoSizeChanged);
    return view;
  }

 private:
  // The signalling and the peer are declared before the session, which is built on both, so they
  // are also destroyed after it.
  hub::HubLinkMediaSignalling signalling_;
  media::GstMediaPeer peer_;
  std::unique_ptr<hub::AvSession> av_;
  deck::DeckMediaState state_;
};

}  // namespace

deck::DeckMediaFactory makeDeckMediaFactory(core::Clock& timers, core::Clock& peerClock,
                                            media::GstMediaPeer::Options peerOptions) {
  // The clocks are captured by reference and must outlive the factory and every session it makes;
  // the peer options are copied into it.
  return [&timers, &peerClock, peerOptions](
             hub::HubLink& link, const deck::DeckMediaSetup& setup) -> std::unique_ptr<deck::DeckMediaSession> {
    return std::make_unique<AvDeckMedia>(link, setup, timers, peerClock, peerOptions);
  };
}

}  // namespace pelorin::app
