/*
 * Runs one robot's hub connection: opens a Socket.IO client, routes its events to handlers that
 * update presence, telemetry, profiles and media path, and turns deck inputs into outgoing events.
 * After a connection comes up, onConnected() identifies itself with auth_quellor and then sends
 * the stops; every other event passes through send(), which refuses while the link is down or
 * unidentified. started_ ties the halves together: start methods record what went out, release()
 * forgets it once its off command went out, and what remains decides persistence in reconnecting
 * and the silence watch. Handlers run on signals whose receivers may close the link, so many
 * re-check closing_ after emitting.
 */
#include "hub/hublink.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/clock.h"
#include "core/decklog.h"
#include "core/logging.h"
#include "hub/controltables.h"
#include "hub/hubaddress.h"
#include "hub/hubcaps.h"
#include "hub/hubdecoding.h"
#include "hub/hubmessages.h"
#include "hub/mediaboard.h"
#include "hub/profileintake.h"
#include "hub/socketio/client.h"
#include "hub/wirevalue.h"
#include "profiles/builtincontrols.h"

namespace pelorin::hub {

namespace {

// Serves both as the control whose binding names the brake profile and as the holder under which
// an engaged brake is kept in started_.
const QString kBrake = QString::fromLatin1(profiles::controls::kMotionBrake);

// Matches the four directions and the brake, which have their own stop paths. startProfile() and
// releaseProfile() refuse such holders, and the middle step of stopEverything() skips them.
bool isMotionHolder(const QString& holder) {
  return holder.startsWith(QLatin1String("motion."));
}

// An event carries a list of arguments; the hub's events here take a single object, so the map
// becomes the list's only element.
QVariantList one(const QVariantMap& payload) {
  return QVariantList{payload};
}

// Every HubLink alive, for the exit handler.
QList<HubLink*>& liveLinks() {
  static QList<HubLink*> links;
  return links;
}

void stopOnExit() {
  // Only from the thread of the links, while the application is still there (exit() under the
  // event loop); after an orderly exit no link is left.
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread() || liveLinks().isEmpty()) return;
  const int sent = HubLink::stopEveryLinkNow();
  if (sent > 0)
    std::fprintf(stderr, "pelorin.hub: the program ends without its teardown: stops sent on %d link(s)\n", sent);
}

}  // namespace

// The returned control id has two uses: the key for looking up the bound profile and the holder
// name in started_. Start and stop must therefore both take it from here.
QString directionControl(Direction direction) {
  switch (direction) {
    case Direction::Up:
      return QString::fromLatin1(profiles::controls::kMotionForward);
    case Direction::Down:
      return QString::fromLatin1(profiles::controls::kMotionReverse);
    case Direction::Left:
      return QString::fromLatin1(profiles::controls::kMotionLeft);
    case Direction::Right:
      return QString::fromLatin1(profiles::controls::kMotionRight);
  }
  // Reached only by a value outside the enumeration; the switch has no default, so a compiler can
  // warn when a new direction is not handled.
  return {};
}

// The setup parameter is moved from in the first initializer, so the later ones read setup_. That
// works because setup_ is declared before the members built from it; keep that order in the
// header.
HubLink::HubLink(HubLinkSetup setup, core::Clock& clock, core::DeckLog& log, QNetworkAccessManager& network,
                 ProfileIntake* intake, QObject* parent)
    : QObject(parent),
      setup_(std::move(setup)),
      clock_(clock),
      log_(log),
      network_(network),
      intake_(intake),
      mediaPath_(setup_.mediaPath),
      p4Confirmed_(setup_.mediaPath),
      presence_(setup_.robotId),
      started_(setup_.started),
      silence_(clock.createTimer()) {
  // Registers the type by its full name so that telemetryReceived can also be carried over a
  // queued connection.
  qRegisterMetaType<pelorin::hub::TelemetrySnapshot>();
  static const bool exitHandler = std::atexit(&stopOnExit) == 0;
  if (!exitHandler) qCWarning(lcHub) << "no exit handler: an exit without teardown would send no stops";
  liveLinks().append(this);
  if (intake_) connect(intake_, &ProfileIntake::boardPresetApplied, this, &HubLink::onBoardPreset);
}

// close() runs while the members are still whole, and does nothing if the link was already closed.
// Leaving the list afterwards keeps stopEveryLinkNow() from reaching a destroyed link.
HubLink::~HubLink() {
  close();
  liveLinks().removeOne(this);
}

// Walks a copy of the list. A link that is closing, not connected or not identified is skipped and
// not counted, since send() would refuse its stops anyway.
int HubLink::stopEveryLinkNow() {
  int sent = 0;
  const QList<HubLink*> links = liveLinks();
  for (HubLink* link : links) {
    if (link->closing_ || link->phase_ != Phase::Connected || !link->identified_) continue;
    link->stopEverything(true);
    ++sent;
  }
  return sent;
}

QString HubLink::transportName() const {
  return client_ && client_->isConnected() ? client_->transportName() : QString();
}

// ------------------------------------------------------------------------------ lifecycle

void HubLink::open() {
  // Only a link that was never opened gets past here. A refused or closed link stays that way;
  // another try takes a new HubLink.
  if (phase_ != Phase::Idle) return;
  const QUrl url(setup_.hubUrl.trimmed());
  if (const auto refusal = checkHubAddress(url)) {
    qCWarning(lcHub).noquote() << "hub address refused:" << refusal->message;
    log_.add(refusal->kind == core::Error::Kind::Refused
                 ? QStringLiteral("CONTROL LINK // HUB ADDRESS REFUSED // UNENCRYPTED LINK TO A REMOTE HOST")
                 : QStringLiteral("CONTROL LINK // HUB ADDRESS REFUSED // NOT A HUB ADDRESS"));
    setPhase(Phase::Refused);
    emit failed(*refusal);
    return;
  }
  // User name and password are removed from the address before it reaches the deck log.
  log_.add(QStringLiteral("CONTROL LINK // CONNECTING TO ") + url.toDisplayString(QUrl::RemoveUserInfo));

  sio::ClientOptions o;
  o.url = url;
  o.auth = {{QStringLiteral("accessToken"), setup_.accessToken}};
  o.transports = setup_.transports;
  o.networkAccessManager = &network_;
  o.clock = &clock_;
  o.timeout = 10000;
  o.reconnection = true;
  // The limit of 5 attempts holds only while nothing is owed; updatePersistence() lifts it when
  // the robot may still be moving.
  o.reconnectionAttempts = 5;
  o.reconnectionDelay = 1000;
  o.reconnectionDelayMax = 5000;
  o.randomizationFactor = 0.5;
  // Nothing the hub sends may hold up this thread, which also carries the operator's keys.
  o.maxIncomingPayload = caps::kMessageBytes;
  o.decoding = hubDecodeOptions();
  client_ = std::make_unique<sio::Client>(std::move(o));
  install();
  // setup_.started may already hold stops owed by an earlier link, so persistence is set before
  // the first attempt rather than after the first failure.
  updatePersistence();
  setPhase(Phase::Linking);
  client_->connectToServer();
}

void HubLink::install() {
  sio::Client* c = client_.get();
  connect(c, &sio::Client::connected, this, &HubLink::onConnected);
  connect(c, &sio::Client::connectError, this,
          [this](const QString& message, const QJsonValue&) { onConnectError(message); });
  connect(c, &sio::Client::disconnected, this, &HubLink::onDisconnected);
  connect(c, &sio::Client::connectionEnding, this, &HubLink::writeStopsBeforeEnding);
  connect(c, &sio::Client::reconnectAttempt, this, [this](int) {
    if (!closing_) setPhase(Phase::Linking);
  });
  connect(c, &sio::Client::reconnectFailed, this, [this] {
    if (closing_) return;
    qCInfo(lcHub) << "the hub link gave up reconnecting; a new link is needed";
    emit reconnectGaveUp();
  });

  // Registers a handler and notes its name in handled_. These handlers are not Qt connections, so
  // close() has to remove them by name; an event registered without this helper would be missed
  // there.
  auto on = [this, c](const char* event, std::function<void(const QVariant&)> handler) {
    const QString name = QString::fromLatin1(event);
    handled_.append(name);
    c->on(name, [this, handler = std::move(handler)](const QVariantList& args, const sio::Client::Ack&) {
      // Messages that arrive before this connection is identified, or after teardown, are ignored.
      if (closing_ || phase_ != Phase::Connected) return;
      // value(0) gives an invalid QVariant when the event came without arguments, so handlers must
      // cope with an invalid payload.
      handler(args.value(0));
    });
  };
  on("brontal_status", [this](const QVariant& p) { onStatus(p); });
  on("brontal_telemetry", [this](const QVariant& p) { onTelemetry(p, true); });
  on("telemetry", [this](const QVariant& p) { onTelemetry(p, true); });
  on("hardware_profiles", [this](const QVariant& p) { onHardwareProfiles(p); });
  on("hardware_profile_result", [this](const QVariant& p) { onProfileResult(p); });
  on("ble_action_result", [this](const QVariant& p) { onBleActionResult(p); });
  on("deck:video", [this](const QVariant& p) { onVideoFrame(p); });
  on("ble_roster", [this](const QVariant& p) {
    if (wire::isArray(p))
      emit bleRosterReceived(p.toList());
    else
      qCDebug(lcHub) << "ble_roster that is not a list: ignored";
  });

  using Signal = void (HubLink::*)(const QVariantMap&);
  // These events need no decoding here: an object payload is passed on through its signal,
  // anything else is dropped with a debug line. A new event of this kind needs only a row in this
  // table. The member pointers belong to no object, so one static table serves all links.
  static const QList<QPair<const char*, Signal>> kObjectEvents = {
      {"video:capabilities", &HubLink::videoCapabilitiesReceived},
      {"video:session", &HubLink::videoSessionReceived},
      {"video:signal", &HubLink::videoSignalReceived},
      {"video:state", &HubLink::videoStateReceived},
      {"video:close", &HubLink::videoCloseReceived},
      {"video:error", &HubLink::videoErrorReceived},
      {"audio:volume_state", &HubLink::audioVolumeStateReceived},
      {"vostrel:menu", &HubLink::vostrelMenuReceived},
      {"vostrel:menu.updated", &HubLink::vostrelMenuUpdatedReceived},
      {"vostrel:result", &HubLink::vostrelResultReceived},
      {"vostrel:payment.ready", &HubLink::paymentReadyReceived},
      {"vostrel:payment.claimed", &HubLink::paymentClaimedReceived},
      {"vostrel:request.incoming", &HubLink::chatRequestIncomingReceived},
      {"vostrel:request.sent", &HubLink::chatRequestSentReceived},
      {"vostrel:request.resolved", &HubLink::chatRequestResolvedReceived},
      {"vostrel:request.ack", &HubLink::chatRequestAckReceived},
      {"vostrel:error", &HubLink::vostrelErrorReceived},
  };
  for (const auto& [event, signal] : kObjectEvents) {
    // The init-captures copy both members, because a C++17 lambda cannot capture structured
    // bindings by name.
    on(event, [this, event = event, signal = signal](const QVariant& p) {
      if (wire::isObject(p))
        emit(this->*signal)(p.toMap());
      else
        qCDebug(lcHub) << event << "that is not an object: ignored";
    });
  }
}

// Order matters: closing_ is set first so that a nested call returns at once, the stops go out
// while identified_ and phase_ still let send() pass, and only then is the state cleared. Stops
// that could not be sent stay in started_, where startedProfiles() can still read them for the
// setup of a following link.
void HubLink::close() {
  if (closing_) return;
  closing_ = true;
  silence_->stop();
  if (intake_) intake_->disconnect(this);
  if (client_) {
    // No listener reports anything back from here on: the orderly close below must not run the
    // disconnect handling.
    client_->disconnect(this);
    for (const QString& event : std::as_const(handled_)) client_->off(event);
    if (phase_ == Phase::Connected && identified_) {
      stopEverything(true);
      if (!mediaPath_) sendCameraCommand(QStringLiteral("camera:stream"), QStringLiteral("0"));
    }
    // What was sent above reaches the hub before the namespace DISCONNECT, on either transport,
    // even when the program ends right after (sio::Linger).
    client_->disconnectFromServer();
    // close() may be called from one of the client's own signals, so the client must outlive the
    // current call and is deleted later.
    client_.release()->deleteLater();
  }
  identified_ = false;
  presence_.reset();
  mediaPath_ = false;
  p4Confirmed_ = false;
  // Assigned directly instead of through setPhase(), which would emit stateChanged during
  // teardown.
  phase_ = Phase::Closed;
}

// Emits only on a real change. Receivers run inside this call and may close the link, so a caller
// with more to do has to check closing_ afterwards.
void HubLink::setPhase(Phase phase) {
  if (phase_ == phase) return;
  phase_ = phase;
  emit stateChanged();
}

// ------------------------------------------------------------------------------ connection

void HubLink::onConnected() {
  if (closing_) return;
  identified_ = false;
  // Set directly, not through setPhase(): send() needs the phase for the stops below, but
  // stateChanged must wait until they have gone out.
  phase_ = Phase::Connected;
  log_.add(QStringLiteral("CONTROL LINK // HUB CHANNEL ESTABLISHED"));
  // The one event that bypasses send(), because send() requires identified_, which is only set by
  // this result. If the event does not go out, identified_ stays false and the stops below are
  // refused and remain owed.
  identified_ =
      client_->emitVolatile(QStringLiteral("auth_quellor"), one({{QStringLiteral("brontal_id"), setup_.robotId}}));
  // The silence watch needs telemetry seen on this very connection, so a reconnection starts again
  // without it.
  sawTelemetry_ = false;
  const bool pending = robotMayBeMoving();
  // Whatever the robot was last told may still be driving it: stop before anything can enable
  // the controls again.
  stopEverything(false);
  if (pending && !robotMayBeMoving()) qCInfo(lcHub) << "the stops left over from the lost connection are delivered";
  updatePersistence();
  sendVideoDiscover();
  emit stateChanged();
}

// Recomputed when the link opens, connects, fails to connect or is lost. After a connection has
// delivered the owed stops, the normal attempt limit applies again.
void HubLink::updatePersistence() {
  if (client_) client_->setKeepReconnecting(robotMayBeMoving());
}

// Compares the whole text, ignoring case and surrounding space: " Token Expired " counts as a
// refusal of the token, "token expired, retry" does not.
bool HubLink::isSignInRejection(const QString& message) {
  const QString m = message.trimmed().toLower();
  return m == QLatin1String("unauthorized") || m == QLatin1String("token expired");
}

void HubLink::onConnectError(const QString& message) {
  if (closing_) return;
  identified_ = false;
  updatePersistence();
  if (!message.isEmpty()) qCInfo(lcHub).noquote() << "hub connection failed:" << core::peerText(message);
  const bool rejected = isSignInRejection(message);
  log_.add(rejected ? QStringLiteral("CONTROL LINK // SIGN-IN EXPIRED")
                    : QStringLiteral("CONTROL LINK // HUB UNREACHABLE"));
  // A directly connected receiver runs inside the emit. The guarded pointer detects that the link
  // was destroyed there, and must be tested before closing_, which is a member of that link.
  QPointer<HubLink> self(this);
  setPhase(Phase::Unreachable);
  if (!self || closing_) return;
  if (rejected) {
    emit signInRejected();
    if (!self || closing_) return;
  }
  emit connectFailed();
}

void HubLink::writeStopsBeforeEnding(const QString& reason) {
  if (closing_ || phase_ != Phase::Connected || !identified_) return;
  qCInfo(lcHub).noquote() << "ending the hub connection:" << reason << "- the stops go out first";
  // Written, not known to be delivered: what was started stays owed to the next connection.
  const StartedProfiles owed = started_;
  stopEverything(true);
  started_ = owed;
}

void HubLink::onDisconnected(const QString& reason) {
  if (closing_) return;
  qCInfo(lcHub).noquote() << "hub connection lost:" << reason;
  identified_ = false;
  // Presence is cleared without robotOnlineChanged(false); receivers learn of it through
  // stateChanged and connectionLost.
  presence_.reset();
  silence_->stop();
  // Something this link started may still be driving the robot: keep trying until a connection
  // takes the stops, however many attempts that needs.
  updatePersistence();
  if (robotMayBeMoving()) qCWarning(lcHub) << "the connection ended while the robot may be moving";
  log_.add(QStringLiteral("CONTROL LINK // CONNECTION LOST"));
  QPointer<HubLink> self(this);
  setPhase(Phase::Lost);
  if (!self || closing_) return;
  emit connectionLost();
}

// ------------------------------------------------------------------------------ robot state

void HubLink::onStatus(const QVariant& payload) {
  const auto status = decodeStatus(payload);
  if (!status || status->robotId != setup_.robotId) return;
  const auto change = presence_.onStatus(status->isOnline());
  QPointer<HubLink> self(this);
  onTelemetry(payload, false);
  if (!self || closing_) return;
  log_.add(QStringLiteral("TARGET %1 // %2")
               .arg(setup_.robotId, status->status ? core::peerText(*status->status) : QStringLiteral("UNKNOWN")));
  if (change == RobotPresence::Change::WentOnline) goOnline();
  if (change == RobotPresence::Change::WentOffline) goOffline();
  if (!self || closing_) return;
  if (status->status) emit robotStatusReported(*status->status);
}

// Serves telemetry events and the readings inside status reports. Telemetry can itself bring the
// robot online, in which case the stops go out through goOnline() before the readings are emitted.
void HubLink::onTelemetry(const QVariant& payload, bool telemetryEvent) {
  const TelemetryMessage m = decodeTelemetry(payload);
  if (m.namesOther(setup_.robotId)) return;
  QPointer<HubLink> self(this);
  if (presence_.onTelemetry(m, clock_.nowMs(), phase_ == Phase::Connected) == RobotPresence::Change::WentOnline) {
    log_.add(QStringLiteral("TARGET %1 // ONLINE (LIVE TELEMETRY)").arg(setup_.robotId));
    goOnline();
    if (!self || closing_) return;
  }
  if (!presence_.applies(m)) return;
  // Status reports come when something changes; only a telemetry stream tells how often the hub
  // speaks.
  if (telemetryEvent && !sawTelemetry_) {
    sawTelemetry_ = true;
    watchSilence();
  }
  if (!m.snapshot.isEmpty()) emit telemetryReceived(m.snapshot);
  if (!self || closing_) return;
  emit telemetryPayloadReceived(payload);
  if (!self || closing_) return;
  if (m.speakerVolumePercent) emit speakerVolumeReported(*m.speakerVolumePercent);
  if (!self || closing_) return;
  if (m.streamFps) emit streamFpsReported(*m.streamFps);
}

// The stops come before the camera and video requests and before any signal, so a receiver that
// enables the controls does so after them.
void HubLink::goOnline() {
  stopEverything(false);
  if (!mediaPath_) sendCameraStart();
  sendVideoDiscover();
  QPointer<HubLink> self(this);
  emit robotOnlineChanged(true);
  if (self && !closing_) emit stateChanged();
}

void HubLink::goOffline() {
  stopEverything(true);
  silence_->stop();
  QPointer<HubLink> self(this);
  emit robotOnlineChanged(false);
  if (self && !closing_) emit stateChanged();
}

void HubLink::onHardwareProfiles(const QVariant& payload) {
  const HubProfiles received = takeHubProfiles(payload);
  const auto& m = received.message;
  // Lists without a decodable message or for another robot are dropped before they can touch the
  // intake or use up the once-per-connection warning.
  if (!m || m->robotId != setup_.robotId) return;
  if (received.cut && refusals_.first(QStringLiteral("profiles per list"), client_->id()))
    qCWarning(lcHub) << "hardware_profiles with" << received.offered << "entries: only the first"
                     << caps::kProfilesPerList << "read (logged once per connection)";
  if (intake_)
    intake_->applyFromHub(*m);  // reports the board through boardPresetApplied
  else if (!m->boardPreset.isEmpty())
    onBoardPreset(hub::isP4BoardPreset(m->boardPreset));
}

void HubLink::onProfileResult(const QVariant& payload) {
  const auto r = decodeProfileResult(payload);
  if (!r) return;
  // A refusal without a reason reads "DENIED // INVALID"; with the error "busy" it reads "DENIED
  // // " followed by that text.
  const QString result = r->success ? QStringLiteral("APPLIED")
                                    : QStringLiteral("DENIED // ") +
                                          (r->error.isEmpty() ? QStringLiteral("INVALID") : core::peerText(r->error));
  // The two-argument form of arg() fills both places in one pass, so a "%2" inside the hub's error
  // text is not taken for a placeholder.
  log_.add(QStringLiteral("HARDWARE PROFILE // %1 // %2").arg(result, core::peerText(r->profileId)));
}

void HubLink::onBleActionResult(const QVariant& payload) {
  const auto r = decodeBleActionResult(payload);
  if (!r) return;
  log_.add(QStringLiteral("BLE ACTION // %1 // %2")
               .arg(r->success ? QStringLiteral("CONFIRMED") : QStringLiteral("DENIED"), core::peerText(r->message)));
}

void HubLink::onVideoFrame(const QVariant& payload) {
  // On the media path JPEG frames are dropped before any decoding work.
  if (mediaPath_) return;
  QString why;
  const auto frame = takeVideoFrame(payload, &why);
  if (!frame) {
    // A hub may send a bad frame thirty times a second: once per connection and reason.
    if (refusals_.first(why, client_->id()))
      qCWarning(lcHub).noquote() << "[DECK:VIDEO] Frame decode error:" << why << "(logged once per connection)";
    return;
  }
  emit videoFrameReceived(*frame);
}

// ------------------------------------------------------------------------------ silence

void HubLink::watchSilence() {
  const bool armed = !closing_ && client_ && phase_ == Phase::Connected && identified_ && presence_.isOnline() &&
                     sawTelemetry_ && robotMayBeMoving();
  if (!armed) {
    silence_->stop();
    return;
  }
  if (silence_->isActive()) return;
  const qint64 last = client_->lastReceivedMs();
  // A client that has received nothing yet counts as quiet for 0 ms, and a clock that stepped back
  // cannot give a negative quiet time.
  const qint64 quiet = last < 0 ? 0 : std::max<qint64>(0, clock_.nowMs() - last);
  if (quiet > kSilenceMs) {
    abandonSilentHub();
    return;
  }
  // Waits for the rest of the window plus 1 ms, as only a quiet time above the limit counts. Quiet
  // for 1200 ms gives 5000 - 1200 + 1 = 3801 ms; if nothing arrives meanwhile, quiet is then 5001.
  // If something did arrive, the next wait is computed from it.
  silence_->start(int(kSilenceMs - quiet + 1), false, [this] { watchSilence(); });
}

void HubLink::abandonSilentHub() {
  qCWarning(lcHub) << "nothing from the hub for over" << kSilenceMs << "ms while driving: reconnecting";
  log_.add(QStringLiteral("CONTROL LINK // HUB SILENT // RECONNECTING"));
  const QString reason = QStringLiteral("hub silent");
  // Must come before abandonConnection(): afterwards there is no connection left to write the
  // stops on.
  writeStopsBeforeEnding(reason);
  // The disconnect handling (CONNECTION LOST) runs from here; the reconnection delivers the stops.
  client_->abandonConnection(reason);
}

// ------------------------------------------------------------------------------ media path

void HubLink::onBoardPreset(bool isP4) {
  if (closing_) return;
  p4Confirmed_ = isP4;
  setMediaPath(isP4);
}

void HubLink::onMediaState(bool available) {
  if (closing_) return;
  if (available) {
    p4Confirmed_ = true;
    if (intake_) intake_->confirmP4();
  }
  // Once p4 is confirmed, a session that becomes unavailable does not switch the path back to
  // JPEG: after available true and then false, the path stays on until a board preset says
  // otherwise.
  setMediaPath(available || p4Confirmed_);
}

void HubLink::setMediaPath(bool on) {
  if (mediaPath_ == on) return;
  // Changed before the signals, so a receiver that calls sendCameraCommand() already meets the new
  // rule.
  mediaPath_ = on;
  QPointer<HubLink> self(this);
  emit mediaPathChanged(on);
  if (self && !closing_) emit stateChanged();
}

// ------------------------------------------------------------------------------ commands

bool HubLink::send(const QString& event, const QVariantList& args) {
  if (!client_ || !identified_ || phase_ != Phase::Connected || !client_->isConnected()) return false;
  return client_->emitVolatile(event, args);
}

bool HubLink::sendCameraCommand(const QString& name, const QString& value) {
  if (mediaPath_) return false;
  return send(QStringLiteral("quellor_command"), one({{QStringLiteral("brontal_id"), setup_.robotId},
                                                      {QStringLiteral("event"), name},
                                                      {QStringLiteral("payload"), value}}));
}

// In standby the stream is sent as "0", but rate, frame size and quality are still set. All values
// travel as text.
void HubLink::sendCameraStart() {
  sendCameraCommand(QStringLiteral("camera:stream"), setup_.standby ? QStringLiteral("0") : QStringLiteral("1"));
  sendCameraCommand(QStringLiteral("camera:fps"), QStringLiteral("30"));
  sendCameraCommand(QStringLiteral("camera:framesize"), QString::number(setup_.resolution));
  sendCameraCommand(QStringLiteral("camera:quality"),
                    QString::number(hub::cameraQualityForLevel(hub::kCameraQualityLevel)));
}

// An absent `enabled` or `value` is left out of the payload altogether. NaN and infinity have no
// JSON form, so such a value refuses the whole command.
bool HubLink::sendProfileCommand(const QString& profileId, std::optional<bool> enabled, std::optional<double> value) {
  if (profileId.isEmpty()) return false;
  QVariantMap payload{{QStringLiteral("profile_id"), profileId}};
  if (enabled) payload.insert(QStringLiteral("enabled"), *enabled);
  if (value) {
    if (!std::isfinite(*value)) return false;
    payload.insert(QStringLiteral("value"), *value);
  }
  return send(QStringLiteral("profile_command"), one(payload));
}

bool HubLink::sendOff(const QString& profileId) {
  // The literal false fills the optional, so the payload carries `enabled` false instead of
  // leaving it out.
  return sendProfileCommand(profileId, false);
}

bool HubLink::startDirection(Direction direction, int power) {
  const QString control = directionControl(direction);
  const QString id = setup_.bindings.profileFor(control);
  if (id.isEmpty()) return false;
  // The binding changed while this direction was held: the profile that is driving goes off first.
  if (const auto previous = started_.profileOf(control); previous && *previous != id) release(control, {});
  // Power 10 is sent as 20 and 150 as 100. Calling again while the direction is held sends no off
  // first, so a new power simply follows as another on command.
  const int value = std::clamp(power, 20, 100);
  if (!sendProfileCommand(id, true, double(value))) return false;
  // Recorded only after the command went out; a refused start leaves nothing owed.
  started_.start(control, id);
  watchSilence();
  return true;
}

void HubLink::release(const QString& holder, const QString& alsoOff) {
  const auto started = started_.profileOf(holder);
  // An empty optional never equals a text, so with nothing started the bound profile is still
  // switched off. When both are the same profile, only the command below is sent.
  if (!alsoOff.isEmpty() && alsoOff != started) sendOff(alsoOff);
  // The record goes only when the off command went out. On a link that is down it stays, and a
  // later stop sequence tries again.
  if (started && sendOff(*started)) started_.forget(holder);
}

void HubLink::stopDirection(Direction direction) {
  const QString control = directionControl(direction);
  // Passes the bound profile too, so an off command goes out even for a direction this link never
  // started, such as one left running before it connected.
  release(control, setup_.bindings.profileFor(control));
}

void HubLink::stopAllMotion() {
  for (const Direction d : {Direction::Up, Direction::Down, Direction::Left, Direction::Right}) stopDirection(d);
}

// Disengaging works like a direction stop: the engaged profile and the currently bound one both go
// off. Engaging does nothing when no profile is bound.
void HubLink::setBrake(bool engaged) {
  const QString id = setup_.bindings.profileFor(kBrake);
  if (!engaged) {
    release(kBrake, id);
    return;
  }
  if (id.isEmpty()) return;
  if (const auto previous = started_.profileOf(kBrake); previous && *previous != id) release(kBrake, {});
  if (sendProfileCommand(id, true)) started_.start(kBrake, id);
}

bool HubLink::startProfile(const QString& holder, const QString& profileId) {
  // A "motion." holder must not get in here: stopEverything() would skip it in its loop, and the
  // profile could stay on.
  if (holder.isEmpty() || isMotionHolder(holder)) return false;
  // A holder keeps one profile at a time, so a different earlier one goes off before the new one
  // is switched on.
  if (const auto previous = started_.profileOf(holder); previous && *previous != profileId) release(holder, {});
  if (!sendProfileCommand(profileId, true)) return false;
  started_.start(holder, profileId);
  watchSilence();
  return true;
}

void HubLink::releaseProfile(const QString& holder) {
  if (holder.isEmpty() || isMotionHolder(holder)) return;
  release(holder, {});
}

void HubLink::stopEverything(bool releaseBrake) {
  stopAllMotion();
  // Iterates over its own list, because release() removes entries from started_ along the way.
  const QList<StartedProfiles::Entry> entries = started_.entries();
  for (const auto& e : entries) {
    if (!isMotionHolder(e.holder)) release(e.holder, {});
  }
  // With `releaseBrake` false, only a brake this link has on record is released. With true, the
  // bound brake profile gets its off command even if this link never engaged it. Either way it
  // follows the motion stops.
  if (releaseBrake || started_.profileOf(kBrake)) setBrake(false);
}

// ------------------------------------------------------------------------------ media and comms

bool HubLink::sendVideoDiscover() {
  return send(QStringLiteral("video:discover"));
}

bool HubLink::sendVideoOpen(const QString& profile) {
  return send(QStringLiteral("video:open"), one({{QStringLiteral("protocol"), QString::fromLatin1(kAvProtocol)},
                                                 {QStringLiteral("profile"), profile}}));
}

bool HubLink::sendVideoSignal(const QString& sessionId, const QString& type, const QString& sdp) {
  return send(
      QStringLiteral("video:signal"),
      one({{QStringLiteral("session_id"), sessionId}, {QStringLiteral("type"), type}, {QStringLiteral("sdp"), sdp}}));
}

bool HubLink::sendVideoClose(const QString& sessionId) {
  return send(QStringLiteral("video:close"), one({{QStringLiteral("session_id"), sessionId}}));
}

// The percentage is clamped, so 130 is sent as 100 and -5 as 0.
bool HubLink::sendAudioVolume(const QString& sessionId, int percent) {
  return send(QStringLiteral("audio:volume"), one({{QStringLiteral("session_id"), sessionId},
                                                   {QStringLiteral("percent"), std::clamp(percent, 0, 100)}}));
}

bool HubLink::sendBleScan() {
  return send(QStringLiteral("control_command"), one({{QStringLiteral("type"), QStringLiteral("system")},
                                                      {QStringLiteral("action"), QStringLiteral("ble_scan")}}));
}

bool HubLink::sendMenuGet(const QString& targetId) {
  return send(QStringLiteral("vostrel:menu.get"), one({{QStringLiteral("target_id"), targetId}}));
}

bool HubLink::sendExec(const QString& targetId, const QString& itemId, const QVariant& value) {
  QVariantMap payload{{QStringLiteral("target_id"), targetId}, {QStringLiteral("item_id"), itemId}};
  // Only a boolean, a text or a finite number is passed on. Any other value, the invalid default
  // included, is left out and the event still goes.
  const int type = value.typeId();
  if (type == QMetaType::Bool || type == QMetaType::QString || wire::finiteNumber(value))
    payload.insert(QStringLiteral("value"), value);
  return send(QStringLiteral("vostrel:exec"), one(payload));
}

bool HubLink::sendPaymentInit(const QString& targetId, const QString& itemId) {
  return send(QStringLiteral("vostrel:payment.init"),
              one({{QStringLiteral("target_id"), targetId}, {QStringLiteral("item_id"), itemId}}));
}

bool HubLink::sendPaymentClaim(const QString& paymentIntentId, const QString& targetId) {
  return send(QStringLiteral("vostrel:payment.claim"),
              one({{QStringLiteral("payment_intent_id"), paymentIntentId}, {QStringLiteral("target_id"), targetId}}));
}

// An explicitly empty kind is sent as "chat", the same as the default argument.
bool HubLink::sendChatRequest(const QString& targetDeviceId, const QString& kind) {
  return send(QStringLiteral("vostrel:request"),
              one({{QStringLiteral("target_device_id"), targetDeviceId},
                   {QStringLiteral("kind"), kind.isEmpty() ? QStringLiteral("chat") : kind}}));
}

bool HubLink::sendChatResponse(const QString& requestId, bool accepted) {
  return send(QStringLiteral("vostrel:request.respond"),
              one({{QStringLiteral("request_id"), requestId}, {QStringLiteral("accepted"), accepted}}));
}

}  // namespace pelorin::hub
