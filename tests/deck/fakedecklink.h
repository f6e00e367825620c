/*
 * Lets a test play the hub's side of a deck link and read back what the deck sent. The test moves
 * the link with connectNow(), setOnline(), drop(), failConnect() and retry(), while the deck calls
 * the DeckLink commands. Commands pass through sendProfileCommand() or sendCameraCommand(), which
 * refuse unless the link is up and otherwise add a Wire to the shared Journal. The link remembers
 * in started_ which profile each holder switched on, so that a later release, even after a drop or
 * a rebind, reaches the right one. The journal and the log are held by reference and must outlive
 * the links, since destroying a link can still write its stops.
 */
#pragma once

// A recording DeckLink for the deck's model tests: it keeps the hub link's rules (commands only
// while connected and identified, the stop sequence after every connect and at every return to
// online, releases switch off what was started, close() delivers the stops) and writes every
// command it puts "on the wire" into a journal shared by all links of a test, numbered by
// connection, as the hub would see them.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "core/decklog.h"
#include "deck/decklink.h"
#include "deck/deckmediasession.h"
#include "hub/startedprofiles.h"
#include "profiles/builtincontrols.h"

namespace deckfake {

using pelorin::deck::DeckLink;
using pelorin::hub::Direction;

// One message as the hub received it.
struct Wire {
  int connection = 0;  // 1, 2, ... over the whole test
  QString robot;
  QString event;  // "auth_quellor", "profile_command", "quellor_command", "close"
  QString profileId;
  // Unset means that the message carries no such field, and text() then leaves the part out; false
  // is a real "off".
  std::optional<bool> enabled;
  std::optional<double> value;
  QString camera;  // "camera:stream=0"

  // "profile_command motion.forward on 100", "quellor_command camera:stream=0", "auth_quellor".
  QString text() const {
    if (event == QLatin1String("profile_command")) {
      QString t = event + ' ' + profileId;
      if (enabled) t += *enabled ? QStringLiteral(" on") : QStringLiteral(" off");
      // Whole numbers print without decimals: a power of 100.0 reads "100".
      if (value) t += ' ' + QString::number(*value);
      return t;
    }
    if (event == QLatin1String("quellor_command")) return event + ' ' + camera;
    return event;
  }
};

// Everything the links of one test sent, and which connection is up.
struct Journal {
  QList<Wire> wires;
  int connections = 0;
  // Runs inside add(), after the wire is stored. Its argument refers into `wires`, so an observer
  // that wants to keep the wire must copy it.
  std::function<void(const Wire&)> observer;

  void add(Wire w) {
    wires.append(w);
    if (observer) observer(wires.last());
  }
  // The texts of profile and camera commands (and markers) since `from`, for readable checks.
  QStringList texts(qsizetype from = 0, bool withAuth = false) const {
    QStringList out;
    for (qsizetype i = from; i < wires.size(); ++i)
      if (withAuth || wires[i].event != QLatin1String("auth_quellor")) out << wires[i].text();
    return out;
  }
  QStringList profileTexts(qsizetype from = 0) const {
    QStringList out;
    for (qsizetype i = from; i < wires.size(); ++i)
      if (wires[i].event == QLatin1String("profile_command")) out << wires[i].text();
    return out;
  }
  // The index the next wire will get: taken after 3 wires it is 3, and texts(3) then lists just
  // what was sent since.
  qsizetype mark() const { return wires.size(); }
};

// A media session that records what the deck asks of it; the test sends its reports.
class FakeMediaSession final : public pelorin::deck::DeckMediaSession {
 public:
  // Requests in the order they came, as text. The getters and createVideoView() leave no entry,
  // and refreshCounters() is counted in `refreshes` instead.
  QStringList calls;
  // The answer enableRobotAudio() gives; the call is recorded whether it succeeds or not.
  bool enableAudioResult = true;
  pelorin::deck::DeckMediaState current;

  const pelorin::deck::DeckMediaState& state() const override { return current; }
  void setPaused(bool paused) override { calls << (paused ? "paused" : "unpaused"); }
  void resume() override { calls << "resume"; }
  void setProfile(const QString& p) override { calls << "profile " + p; }
  bool enableRobotAudio() override {
    calls << "enableRobotAudio";
    return enableAudioResult;
  }
  void disableRobotAudio() override { calls << "disableRobotAudio"; }
  void playSound(const QString& f) override { calls << "play " + f; }
  void stopSound() override { calls << "stopSound"; }
  void setVolume(int p) override { calls << "volume " + QString::number(p); }
  void confirmTelemetryVolume(double p) override { calls << "telemetryVolume " + QString::number(p); }
  void setMicrophoneLabel(const QString& l) override { calls << "microphone " + l; }
  void close() override { calls << "close"; }
  // The live video view, when the test gives one (none by default).
  std::function<QWidget*(QWidget*)> videoView;
  QWidget* createVideoView(QWidget* parent) override { return videoView ? videoView(parent) : nullptr; }
  // The peer connection's counters as the test sets them, and how often the deck asked anew.
  std::optional<Counters> statistics;
  int refreshes = 0;
  std::optional<Counters> counters() const override { return statistics; }
  void refreshCounters() override { ++refreshes; }

  // Stores the report before the signal, so a slot that reads state() sees the same values it was
  // passed.
  void report(const pelorin::deck::DeckMediaState& s) {
    current = s;
    emit stateChanged(s);
  }
};

class FakeDeckLink final : public DeckLink {
 public:
  // setup_ is declared first and therefore initialised first; the later members read it and not
  // the moved-from parameter. Taking over setup_.started lets a new link switch off what an
  // earlier one left running.
  FakeDeckLink(pelorin::hub::HubLinkSetup setup, Journal& journal, pelorin::core::DeckLog& log)
      : setup_(std::move(setup)),
        journal_(journal),
        log_(log),
        mediaPath_(setup_.mediaPath),
        p4Confirmed_(mediaPath_),
        started_(setup_.started) {}
  ~FakeDeckLink() override { close(); }

  // ---- driven by the test
  void connectNow() {
    if (closing_ || phase_ == Phase::Connected) return;
    connection_ = ++journal_.connections;
    phase_ = Phase::Connected;
    // Must be set before the stop sequence, because up() refuses commands until the link is
    // identified.
    identified_ = true;
    journal_.add(Wire{connection_, setup_.robotId, QStringLiteral("auth_quellor"), {}, {}, {}, {}});
    // The brake is left alone here unless started_ still lists it, for instance from before a
    // drop.
    stopEverything(false);
    emit stateChanged();
  }
  void setOnline(bool online) {
    if (closing_ || phase_ != Phase::Connected || online_ == online) return;
    online_ = online;
    if (online) {
      // Stops come before the stream command, and both before the signals, so whatever a listener
      // starts in response is not stopped again.
      stopEverything(false);
      if (!mediaPath_) {
        sendCameraCommand(QStringLiteral("camera:stream"), setup_.standby ? QStringLiteral("0") : QStringLiteral("1"));
      }
    } else {
      // The robot is away but the hub connection is still up, so these stops, the brake's
      // included, do reach the journal.
      stopEverything(true);
    }
    emit robotOnlineChanged(online);
    emit stateChanged();
  }
  // Nothing can be sent any more, so started_ keeps its entries and the next connectNow() switches
  // them off.
  void drop() {
    if (closing_ || phase_ != Phase::Connected) return;
    identified_ = false;
    online_ = false;
    phase_ = Phase::Lost;
    emit stateChanged();
    emit connectionLost();
  }
  void failConnect() {
    if (closing_ || phase_ == Phase::Connected) return;
    identified_ = false;
    phase_ = Phase::Unreachable;
    emit stateChanged();
    emit connectFailed();
  }
  void retry() {
    if (closing_ || phase_ == Phase::Connected || phase_ == Phase::Linking) return;
    phase_ = Phase::Linking;
    emit stateChanged();
  }
  void setMediaPathNow(bool on) {
    if (mediaPath_ == on) return;
    mediaPath_ = on;
    emit mediaPathChanged(on);
    emit stateChanged();
  }

  const pelorin::hub::HubLinkSetup& setup() const { return setup_; }
  int connection() const { return connection_; }
  bool isClosed() const { return closing_; }
  // The link's media path rules take each report first, as the hub link does.
  void setMedia(std::unique_ptr<FakeMediaSession> media) {
    media_ = std::move(media);
    connect(media_.get(), &pelorin::deck::DeckMediaSession::stateChanged, this,
            [this](const pelorin::deck::DeckMediaState& s) {
              // Latches: one available report keeps the media path on for good. A link that begins
              // without it goes off, on, on for the reports unavailable, available, unavailable.
              if (s.available) p4Confirmed_ = true;
              // Switched before the report is passed on, so listeners of mediaStateChanged find
              // isMediaPath() already up to date.
              setMediaPathNow(s.available || p4Confirmed_);
              emit mediaStateChanged(s);
            });
  }
  FakeMediaSession* fakeMedia() const { return media_.get(); }

  // ---- DeckLink
  void open() override {
    if (phase_ != Phase::Idle) return;
    log_.add(QStringLiteral("CONTROL LINK // CONNECTING TO ") + setup_.hubUrl);
    phase_ = Phase::Linking;
    emit stateChanged();
  }
  void close() override {
    if (closing_ || phase_ == Phase::Closed) return;
    media_.reset();
    // The teardown's stops go out while the connection is still up, then the orderly close.
    if (phase_ == Phase::Connected && identified_) {
      stopEverything(true);
      if (!mediaPath_) sendCameraCommand(QStringLiteral("camera:stream"), QStringLiteral("0"));
      journal_.add(Wire{connection_, setup_.robotId, QStringLiteral("close"), {}, {}, {}, {}});
    }
    // Set only after the stops, since up() refuses everything once the link is closing.
    closing_ = true;
    identified_ = false;
    online_ = false;
    mediaPath_ = false;
    phase_ = Phase::Closed;
  }
  Phase phase() const override { return phase_; }
  bool isRobotOnline() const override { return online_; }
  bool isMediaPath() const override { return mediaPath_; }
  pelorin::hub::StartedProfiles startedProfiles() const override { return started_; }
  pelorin::deck::DeckMediaSession* media() const override { return media_.get(); }
  void setBindings(const pelorin::profiles::ControlProfileBindings& b) override { setup_.bindings = b; }
  // Only stored: the value takes effect at the next return to online, where it picks the stream
  // command.
  void setStandby(bool standby) override { setup_.standby = standby; }
  void setResolution(int code) override { setup_.resolution = code; }

  // ---- DeckCommandSink, as the hub link does it
  bool isConnected() const override { return phase_ == Phase::Connected; }
  // Returns whether the command went out; callers change started_ only on true, so it follows what
  // the hub was told. An empty id means an unbound control.
  bool sendProfileCommand(const QString& id, std::optional<bool> enabled, std::optional<double> value = {}) override {
    if (id.isEmpty() || !up()) return false;
    journal_.add(Wire{connection_, setup_.robotId, QStringLiteral("profile_command"), id, enabled, value, {}});
    return true;
  }
  bool sendCameraCommand(const QString& name, const QString& value) override {
    if (mediaPath_ || !up()) return false;
    journal_.add(Wire{connection_, setup_.robotId, QStringLiteral("quellor_command"), {}, {}, {}, name + '=' + value});
    return true;
  }
  bool startDirection(Direction d, int power) override {
    const QString control = pelorin::hub::directionControl(d);
    const QString id = setup_.bindings.profileFor(control);
    if (id.isEmpty()) return false;
    // After a rebind from motion.forward to drive.fast, a new start first sends "motion.forward
    // off", then "drive.fast on". The same profile again just gets another "on" with the new
    // power.
    if (const auto prev = started_.profileOf(control); prev && *prev != id) release(control, {});
    // Power is held to 20..100: 5 is sent as 20, 150 as 100.
    if (!sendProfileCommand(id, true, double(std::clamp(power, 20, 100)))) return false;
    started_.start(control, id);
    return true;
  }
  void stopDirection(Direction d) override {
    const QString control = pelorin::hub::directionControl(d);
    release(control, setup_.bindings.profileFor(control));
  }
  void stopAllMotion() override {
    for (const Direction d : {Direction::Up, Direction::Down, Direction::Left, Direction::Right}) stopDirection(d);
  }
  void setBrake(bool engaged) override {
    const QString brake = QString::fromLatin1(pelorin::profiles::controls::kMotionBrake);
    const QString id = setup_.bindings.profileFor(brake);
    if (!engaged) {
      release(brake, id);
      return;
    }
    if (id.isEmpty()) return;
    if (const auto prev = started_.profileOf(brake); prev && *prev != id) release(brake, {});
    if (sendProfileCommand(id, true)) started_.start(brake, id);
  }
  bool startProfile(const QString& holder, const QString& id) override {
    // Holders with this prefix are refused, matching stopEverything(), whose loop skips them.
    if (holder.isEmpty() || holder.startsWith(QLatin1String("motion."))) return false;
    if (const auto prev = started_.profileOf(holder); prev && *prev != id) release(holder, {});
    if (!sendProfileCommand(id, true)) return false;
    started_.start(holder, id);
    return true;
  }
  void releaseProfile(const QString& holder) override {
    if (holder.isEmpty() || holder.startsWith(QLatin1String("motion."))) return;
    release(holder, {});
  }
  void stopEverything(bool releaseBrake) override {
    stopAllMotion();
    // A copy, because release() removes entries from started_ while the loop runs.
    const auto entries = started_.entries();
    for (const auto& e : entries)
      if (!e.holder.startsWith(QLatin1String("motion."))) release(e.holder, {});
    const QString brake = QString::fromLatin1(pelorin::profiles::controls::kMotionBrake);
    // With releaseBrake the bound brake profile gets an "off" even if this link never engaged it;
    // without it, only a recorded brake is released.
    if (releaseBrake || started_.profileOf(brake)) setBrake(false);
  }

 private:
  bool up() const { return phase_ == Phase::Connected && identified_ && !closing_; }
  // Switches off what `holder` started and also `alsoOff`, the profile bound now, even when
  // nothing was started. With motion.forward started and drive.fast bound, both get an "off"; if
  // they are the same, one is sent. An entry is forgotten only once its "off" went out, so a
  // release while disconnected stays due for the next connection.
  void release(const QString& holder, const QString& alsoOff) {
    const auto started = started_.profileOf(holder);
    if (!alsoOff.isEmpty() && alsoOff != started) sendProfileCommand(alsoOff, false);
    if (started && sendProfileCommand(*started, false)) started_.forget(holder);
  }

  pelorin::hub::HubLinkSetup setup_;
  Journal& journal_;
  pelorin::core::DeckLog& log_;
  Phase phase_ = Phase::Idle;
  int connection_ = 0;
  bool identified_ = false;
  bool online_ = false;
  bool closing_ = false;
  bool mediaPath_ = false;
  bool p4Confirmed_ = false;
  pelorin::hub::StartedProfiles started_;
  std::unique_ptr<FakeMediaSession> media_;
};

}  // namespace deckfake
