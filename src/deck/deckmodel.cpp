/*
 * Runs one robot's deck: operator input, link events, stored records and clock ticks become
 * commands, and state that is announced with change signals. start() reads the records and builds
 * the link; after that, most link events end in recompute(), which derives whether the controls
 * may act and tells the controls, the picker and the sound dialog. Overlays, window focus and a
 * pending robot change go through a second gate, updateInputGate(). A link is always replaced
 * through dropLink(), which hands on what the old one could not stop. shutDown() is final, and
 * start() does nothing after it.
 */
#include "deck/deckmodel.h"

#include <QJsonObject>

#include <algorithm>
#include <cmath>

#include "core/clock.h"
#include "core/decklog.h"
#include "core/logging.h"
#include "deck/crewchat.h"
#include "deck/deckbindings.h"
#include "deck/deckinputrouter.h"
#include "deck/deckinputsource.h"
#include "deck/deckmediasession.h"
#include "deck/hudformat.h"
#include "deck/hudreadings.h"
#include "deck/rosterpicker.h"
#include "deck/speakersoundlibrary.h"
#include "hub/controltables.h"
#include "profiles/builtincontrols.h"
#include "profiles/profilenotifications.h"
#include "profiles/profilestorage.h"
#include "store/keyvaluestore.h"

namespace pelorin::deck {

namespace {

using Phase = DeckLink::Phase;

}  // namespace

// Only wires the parts together; records and link wait for start(). Members are initialised in the
// order the class declares them, so storage_, log_ and controls_ must stay declared before
// bindings_ and inputRouter_, which are built from them.
DeckModel::DeckModel(DeckInputs inputs, DeckEnvironment environment, QObject* parent)
    : QObject(parent),
      inputs_(std::move(inputs)),
      env_(std::move(environment)),
      storage_(std::make_unique<profiles::ProfileStorage>(env_.store, env_.notifications)),
      bindings_(std::make_unique<DeckBindings>(env_.store, *storage_, inputs_.brontal.id)),
      log_(std::make_unique<core::DeckLog>(env_.clock)),
      controls_(std::make_unique<DriveControls>(*log_, env_.clock)),
      chat_(std::make_unique<CrewChat>(env_.clock)),
      picker_(std::make_unique<RosterPicker>(env_.clock, RosterPicker::Variant::Control)),
      readings_(std::make_unique<HudReadings>(env_.clock)),
      inputRouter_(std::make_unique<DeckInputRouter>(
          *controls_, [this] { return !shutDown_ && !anyOverlayOpen() && !terminalVisible_; })),
      clockTimer_(env_.clock.createTimer()),
      statisticsTimer_(env_.clock.createTimer()),
      exitTimer_(env_.clock.createTimer()),
      relinkTimer_(env_.clock.createTimer()),
      stopAlarmTimer_(env_.clock.createTimer()) {
  quality_.setNow([this] { return env_.clock.nowMs(); });
  // The link's warnings also go to the program's log (figures only), for support and tests.
  figures_ = LinkFigures([this](const QString& line) {
    log_->add(line);
    qCInfo(lcDeck).noquote() << line;
  });
  connect(controls_.get(), &DriveControls::changed, this, &DeckModel::changed);
  connect(readings_.get(), &HudReadings::telemetryChanged, this, &DeckModel::telemetryChanged);
  connect(readings_.get(), &HudReadings::driveReportChanged, this, &DeckModel::driveReportChanged);
  connect(readings_.get(), &HudReadings::temperatureChanged, this, &DeckModel::temperatureChanged);
  connect(controls_.get(), &DriveControls::settingsChanged, this, &DeckModel::saveSettings);
  connect(controls_.get(), &DriveControls::cue, this, &DeckModel::cue);
  connect(picker_.get(), &RosterPicker::cue, this, &DeckModel::cue);
  connect(picker_.get(), &RosterPicker::chosen, this, &DeckModel::chooseRobot);
  // The open list counts as an overlay, so the input gate has to be worked out again both when it
  // opens and when it closes.
  connect(picker_.get(), &RosterPicker::openChanged, this, [this](bool open) {
    if (open) closeSoundDialog();
    updateInputGate();
    emit changed();
  });
  connect(log_.get(), &core::DeckLog::lineAdded, this,
          [this](const QString& line) { quality_.logLine(line, env_.clock.nowMs()); });
  connect(&env_.notifications, &profiles::ProfileNotifications::notified, this, &DeckModel::onNotification);
  picker_->setRobots(inputs_.robots);
  picker_->setSelectedId(inputs_.brontal.id);
  clockText_ = hud::formatBangkokTime(env_.clock.nowMs());
}

// shutDown() returns at once if the owner already called it, so the link is taken down only once.
DeckModel::~DeckModel() {
  shutDown();
}

// Runs once. started_ is set before readRecords() because that ends in saveSettings(), which
// writes nothing while the flag is false.
void DeckModel::start() {
  if (started_ || shutDown_) return;
  started_ = true;
  readRecords();
  expiredShown_ = accessExpired();
  if (expiredShown_) log_->add(QStringLiteral("ACCESS EXPIRED // ") + robotId());
  clockTimer_->start(kClockMs, true, [this] {
    clockText_ = hud::formatBangkokTime(env_.clock.nowMs());
    // Access can run out between two roster updates. Comparing with the value last shown makes the
    // log line and recompute() happen once per change instead of on each tick.
    if (accessExpired() != expiredShown_) {
      expiredShown_ = !expiredShown_;
      if (expiredShown_) log_->add(QStringLiteral("ACCESS EXPIRED // ") + robotId());
      recompute();  // the controls go (and with them whatever they hold)
    }
    emit clockTick();
  });
  statisticsTimer_->start(kStatisticsMs, true, [this] { tickStatistics(); });
  buildLink(true);
}

// ------------------------------------------------------------------------------ records

void DeckModel::readRecords() {
  const QString id = robotId();
  const auto settings = loadControlSettings(env_.store, id);
  // A failed read still gives settings to run on, but this flag keeps saveSettings() from writing
  // them over the stored record.
  settingsReadFailed_ = settings.readFailed();
  if (settingsReadFailed_)
    qCWarning(lcDeck)
        << "the control settings of the robot could not be read; they are not saved while the deck is open";
  controls_->setSettings(settings.value);
  volume_ = settings.value.speakerVolume;

  // board_ may change later through setBoardKind() or a media report. storedBoard_ keeps what was
  // read, and linkSetup() uses it for the first link.
  storedBoard_ = hub::readMediaBoard(env_.store, id);
  board_ = storedBoard_;

  const auto layout = storage_->readDeckLayout(id);
  layoutReadFailed_ = layout.readFailed();
  layout_ = layout.value;
  controls_->setLayout(layout_);
  bindings_->read(layout_);
  // The published profiles have to be in place before applyBindings(), which completes the stored
  // bindings from them.
  controls_->setProfiles(storage_->readActiveProfiles(id).value);
  applyBindings();

  // The stored copies are normalised on every visit.
  saveSettings();
  if (!layoutReadFailed_) storage_->writeDeckLayout(id, layout_);
}

void DeckModel::saveSettings() {
  if (settingsReadFailed_ || !started_) return;
  saveControlSettings(env_.store, robotId(), controls_->settings());
}

// Edits a copy and compares, so an edit that changes nothing neither reaches the controls nor
// writes the store. onMediaState() runs such an edit for each report on the media path, most of
// which may change no setting.
void DeckModel::updateSettings(const std::function<void(BrontalControlSettings&)>& edit) {
  BrontalControlSettings s = controls_->settings();
  edit(s);
  if (s == controls_->settings()) return;
  controls_->setSettings(s);
  saveSettings();
}

// Acts only between start() and shutDown(), and only on notifications that concern this robot.
void DeckModel::onNotification(const QString& name, const QJsonObject& detail) {
  if (shutDown_ || !started_ || !profiles::ProfileNotifications::concerns(detail, robotId())) return;
  if (name == QLatin1String(profiles::kControlProfileBindingsChanged)) {
    if (!bindings_->reread()) return;
    applyBindings();
  } else if (name == QLatin1String(profiles::kActiveHardwareProfilesChanged)) {
    const auto list = storage_->readActiveProfiles(robotId());
    // An unreadable list leaves the profiles in force as they are, so a failed read does not
    // withdraw the bindings planned from them.
    if (list.readFailed()) return;
    controls_->setProfiles(list.value);
    // A newer list may publish (or withdraw) the profiles that controls are bound to by convention.
    applyBindings();
  }
}

// The stored bindings, completed by the conventional profiles the robot publishes, go to the
// controls and the link. What a held control started is still stopped on its release whatever
// this changes (the link remembers what it started).
void DeckModel::applyBindings() {
  const profiles::ControlProfileBindings effective = bindings_->plan(controls_->profiles());
  // Notifications may repeat what is already in force. Stopping here means the controls, the
  // quality tracker and the link are told together, and only on a real change.
  if (effective == controls_->bindings()) return;
  controls_->setBindings(effective);
  quality_.setBindings(effective);
  // During start() there is no link yet; it then gets the bindings through linkSetup(), which
  // reads them from the controls.
  if (link_) link_->setBindings(effective);
}

// The new layout takes effect on the open deck in any case. It is written only if the stored one
// could be read, so a record that failed to load is not replaced.
void DeckModel::setLayout(const profiles::DeckLayout& layout) {
  layout_ = layout;
  controls_->setLayout(layout_);
  if (!layoutReadFailed_) storage_->writeDeckLayout(robotId(), layout_);
  emit changed();
}

// Does not call applyBindings() itself. The bindings in force change in onNotification(), once the
// bindings notification for this robot arrives.
void DeckModel::setBinding(const QString& controlId, const QString& profileId) {
  if (shutDown_) return;
  bindings_->setBinding(controlId, profileId);
}

bool DeckModel::canBindMatchingProfiles() const {
  return !shutDown_ && bindings_->canBindMatching(controls_->profiles());
}

void DeckModel::bindMatchingProfiles() {
  if (shutDown_) return;
  bindings_->bindMatching(controls_->profiles());
}

// ------------------------------------------------------------------------------ root inputs

void DeckModel::setRobots(const QList<account::BrontalRecord>& robots) {
  inputs_.robots = robots;
  picker_->setRobots(robots);
  // A renewed (or shortened) access of this robot reaches the deck with the roster.
  for (const auto& robot : robots)
    if (robot.id == robotId() && robot.expiresAt != inputs_.brontal.expiresAt) {
      // Only the expiry is taken over from the roster; the rest of the record stays as it was when
      // the deck was made.
      inputs_.brontal.expiresAt = robot.expiresAt;
      if (started_ && !shutDown_) {
        // Updating the shown value here keeps the next clock tick from handling the same change
        // again.
        expiredShown_ = accessExpired();
        recompute();
      }
    }
}

void DeckModel::setOperator(const QString& name, const QString& avatarUrl) {
  if (inputs_.operatorName == name && inputs_.operatorAvatarUrl == avatarUrl) return;
  // A new picture address gets a fresh try, while a change of name alone keeps the failure mark.
  if (inputs_.operatorAvatarUrl != avatarUrl) avatarFailed_ = false;
  inputs_.operatorName = name;
  inputs_.operatorAvatarUrl = avatarUrl;
  emit changed();
}

void DeckModel::markAvatarFailed() {
  if (avatarFailed_) return;
  avatarFailed_ = true;
  emit changed();
}

void DeckModel::setCrtOverlay(bool on) {
  if (inputs_.crtOverlay == on) return;
  inputs_.crtOverlay = on;
  emit changed();
}

void DeckModel::setDesktopMicrophoneLabel(const QString& label) {
  if (inputs_.desktopMicrophoneLabel == label) return;
  inputs_.desktopMicrophoneLabel = label;
  // The running session gets the label now; a later link gets it through its DeckMediaSetup.
  if (link_ && link_->media()) link_->media()->setMicrophoneLabel(label);
  emit changed();
}

void DeckModel::setHubUrl(const QString& hubUrl) {
  if (inputs_.hubUrl == hubUrl) return;
  inputs_.hubUrl = hubUrl;
  // Before start() the address is only stored and the first link uses it. Afterwards the link is
  // replaced at once, without the delay of relink(), except while the deck is leaving or shut
  // down.
  if (started_ && !shutDown_ && !exiting_) buildLink(false);
}

void DeckModel::setAuthToken(const QString& token) {
  if (inputs_.authToken == token) return;
  inputs_.authToken = token;
  if (started_ && !shutDown_ && !exiting_) buildLink(false);
}

void DeckModel::setBoardKind(hub::MediaBoard kind) {
  // Undetected is ignored, so a board kind once known is not lost again.
  if (board_ == kind || kind == hub::MediaBoard::Undetected) return;
  board_ = kind;
  if (!mediaAvailable()) closeSoundDialog();
  emit bezelChanged();
  emit changed();
}

// ------------------------------------------------------------------------------ the link

hub::HubLinkSetup DeckModel::linkSetup(bool first) const {
  hub::HubLinkSetup setup;
  setup.robotId = robotId();
  setup.hubUrl = inputs_.hubUrl;
  setup.accessToken = inputs_.authToken;
  // Only the link built by start() may begin on the media path because of the stored board kind.
  // Links built later start with this off, even for a P4 board.
  setup.mediaPath = first && storedBoard_ == hub::MediaBoard::P4;
  setup.standby = standby();
  setup.resolution = controls_->settings().resolution;
  setup.bindings = controls_->bindings();
  return setup;
}

// Replaces the link in a fixed order: drop the old one, make the new one, clear what was measured
// on the old one, connect the signals, recompute and announce, and open last. Whatever opening
// triggers then finds its receivers connected and the state fresh. If the factory is missing or
// gives null, the deck goes on without a link.
void DeckModel::buildLink(bool first) {
  // A RELINK still waiting would otherwise replace the link made here a second time.
  relinkTimer_->stop();
  // What the old link could not stop, the new one stops as soon as it connects.
  hub::StartedProfiles left = dropLink();
  relinkPending_ = false;
  hub::HubLinkSetup setup = linkSetup(first);
  setup.started = std::move(left);
  DeckMediaSetup media;
  media.robotId = robotId();
  media.robotMicrophoneRequested = robotMicRequested_;
  media.paused = standby();
  media.microphoneLabel = inputs_.desktopMicrophoneLabel;
  link_ = env_.linkFactory ? env_.linkFactory(setup, media, *log_) : nullptr;
  firstMediaReport_ = true;
  media_ = DeckMediaState{};
  quality_.reset();
  figures_.reset(env_.clock.nowMs());
  // A sequence number kept from the old session could equal the new one's and make its first
  // reading look already seen.
  countersSequence_ = 0;
  resetTelemetry();
  clearPicture();
  if (link_) {
    DeckLink* l = link_.get();
    connect(l, &DeckLink::stateChanged, this, &DeckModel::onLinkState);
    connect(l, &DeckLink::robotOnlineChanged, this, &DeckModel::onRobotOnline);
    connect(l, &DeckLink::connectFailed, this, &DeckModel::onConnectFailed);
    connect(l, &DeckLink::signInRejected, this, &DeckModel::signInRejected);
    connect(l, &DeckLink::robotStatusReported, this, [this](const QString& status) {
      // The hub refuses a robot whose access expired, whatever the roster last said.
      const bool refused = status == QLatin1String("access_expired");
      // A repeated refusal does nothing, and the first status other than access_expired lifts it
      // again.
      if (refused == hubAccessExpired_) return;
      hubAccessExpired_ = refused;
      // If the roster's date had already expired the access, the line is in the log and is not
      // written twice.
      if (refused && !expiredShown_) log_->add(QStringLiteral("ACCESS EXPIRED // ") + robotId());
      expiredShown_ = accessExpired();
      recompute();
    });
    connect(l, &DeckLink::connectionLost, this, &DeckModel::onConnectionLost);
    connect(l, &DeckLink::telemetryReceived, this, &DeckModel::onTelemetry);
    // One message may carry only some of the fields, so it is merged over the report held so far
    // instead of replacing it.
    connect(l, &DeckLink::driveReportReceived, this, [this](const RobotDriveReport& report) {
      readings_->setRobotReport(readings_->robotReport().mergedWith(report));
    });
    connect(l, &DeckLink::speakerVolumeReported, this, [this](double percent) {
      if (link_ && link_->media()) link_->media()->confirmTelemetryVolume(percent);
    });
    connect(l, &DeckLink::streamFpsReported, this, &DeckModel::onStreamFps);
    connect(l, &DeckLink::videoFrameReceived, this, &DeckModel::onVideoFrame);
    connect(l, &DeckLink::mediaPathChanged, this, [this] {
      // JPEG frames are refused on the media path, so a JPEG picture left standing would stay
      // frozen on the screen.
      if (isMediaPath()) clearPicture();
      emit changed();
    });
    connect(l, &DeckLink::mediaStateChanged, this, &DeckModel::onMediaState);
    connect(l, &DeckLink::mediaVideoSizeChanged, this, &DeckModel::mediaVideoSize);
    // Commands of the controls reach the link through quality_, while sendCamera() talks to the
    // link directly. The target is set first so that the sink can pass commands on as soon as the
    // controls have it.
    quality_.setTarget(l);
    controls_->setSink(&quality_);
  }
  recompute();
  emit linkRebuilt();
  if (link_) link_->open();
}

// Takes the link down and returns the started profiles it could not stop; with no link the result
// is empty. The order matters: the deck's handlers are disconnected before close(), the leftovers
// are read only after close() has tried its stops, and both pointers to the link are cleared
// before it is destroyed.
hub::StartedProfiles DeckModel::dropLink() {
  controls_->forgetHeld();
  if (!link_) return {};
  link_->disconnect(this);
  // The teardown of the link: stops with the brake released, then the orderly close.
  link_->close();
  hub::StartedProfiles left = link_->startedProfiles();
  controls_->setSink(nullptr);
  quality_.setTarget(nullptr);
  link_.reset();
  return left;
}

// A connected link can deliver its stops itself, so this holds only while the phase is anything
// else and something it started may still be running.
bool DeckModel::stopPending() const {
  return link_ && !shutDown_ && link_->phase() != Phase::Connected && link_->robotMayBeMoving();
}

// Runs on each recompute() but acts only when the answer changes. The log line therefore comes
// once per outage, while the timer repeats the warning sound until the state ends.
void DeckModel::updateStopPending() {
  const bool pending = stopPending();
  if (pending == stopPendingShown_) return;
  stopPendingShown_ = pending;
  if (pending) {
    log_->add(QStringLiteral("CONTROL LINK // ROBOT MAY STILL BE MOVING // RECONNECTING TO STOP IT"));
    emit cue(DeckCue::Warning);
    stopAlarmTimer_->start(kStopAlarmMs, true, [this] { emit cue(DeckCue::Warning); });
  } else {
    stopAlarmTimer_->stop();
    // Pending also ends when no link is left. Nothing was delivered in that case, so the line is
    // withheld.
    if (link_ && !shutDown_) log_->add(QStringLiteral("CONTROL LINK // STOPS DELIVERED"));
  }
}

void DeckModel::shutDown() {
  if (shutDown_) return;
  // Set before anything else, so that isLinkReady() and the input router's check already refuse
  // new input while the link is being taken down.
  shutDown_ = true;
  clockTimer_->stop();
  statisticsTimer_->stop();
  readings_->stop();
  exitTimer_->stop();
  relinkTimer_->stop();
  stopAlarmTimer_->stop();
  robotMicRequested_ = false;
  if (hub::StartedProfiles left = dropLink(); left.mayBeMoving() && stopsLeftBehind_) {
    // The leftovers travel with a complete setup (robot, address, token, bindings), so that the
    // receiver can open a link of its own to deliver the stops after this deck is gone.
    hub::HubLinkSetup setup = linkSetup(false);
    setup.started = std::move(left);
    stopsLeftBehind_(std::move(setup));
  }
  // The sink is already null here, so nothing the controls let go of now reaches the link. The
  // stops went out in close().
  controls_->setControlsEnabled(false);
  emit changed();
}

void DeckModel::onLinkState() {
  // With the robot online, a state change must not break off a press in progress, so held controls
  // are kept. They are cleared in onRobotOnline() at the moment the robot comes online.
  if (link_ && link_->phase() == Phase::Connected) {
    // A new connection carries nothing from before: what the operator holds must be pressed anew.
    if (!link_->isRobotOnline()) controls_->forgetHeld();
  }
  recompute();
}

void DeckModel::onRobotOnline(bool online) {
  if (online) {
    // The link has just run its stop sequence, so a control still held down no longer drives
    // anything. Forgetting it makes the operator press again instead of leaving it shown as held.
    controls_->forgetHeld();
    recompute();
    // A robot that was away when standby began missed the lights-off command, so it is given when
    // the robot comes online.
    if (standby() && isLinkReady()) controls_->lightsOffWhileInStandby();
    // Not while leaving or waiting for a RELINK: those closed the media on purpose.
    if (link_ && link_->media() && !standby() && !exiting_ && !relinkPending_) link_->media()->resume();
    return;
  }
  // The link has sent its stops with the brake released.
  controls_->forgetHeld();
  // Readings and picture date from before the robot went away and must not pass for current ones.
  resetTelemetry();
  clearPicture();
  if (link_ && link_->media()) link_->media()->close();
  recompute();
}

void DeckModel::onConnectFailed() {
  controls_->forgetHeld();
  recompute();
}

// Goes further than the robot going offline: with the connection itself lost, the quality record
// and the link figures start again too.
void DeckModel::onConnectionLost() {
  controls_->forgetHeld();
  quality_.reset();
  figures_.reset(env_.clock.nowMs());
  resetTelemetry();
  clearPicture();
  recompute();
}

// A waiting RELINK counts as linking, and isRobotOnline() is false meanwhile, although the old
// link may stay connected until buildLink() replaces it.
bool DeckModel::isLinking() const {
  return relinkPending_ || (link_ && link_->phase() == Phase::Linking);
}

bool DeckModel::isConnected() const {
  return link_ && link_->phase() == Phase::Connected;
}

bool DeckModel::isRobotOnline() const {
  return isConnected() && link_->isRobotOnline() && !relinkPending_;
}

bool DeckModel::isLinkReady() const {
  return isConnected() && isRobotOnline() && !exiting_ && !shutDown_;
}

// Carries derived state outward, and has to be called after a change of link phase, access,
// standby, exit or RELINK state. The stop alarm is settled first, then the controls, the gate and
// the picker's status. changed() comes last, when all of these agree.
void DeckModel::recompute() {
  updateStopPending();
  controls_->setControlsEnabled(controlsEnabled());
  updateInputGate();
  picker_->setStatus(statusLabel(), statusTone());
  // The dialog has nothing to offer once media or the controls are gone; closing it gives the
  // deck its keys back.
  if (!mediaAvailable() || !controlsEnabled()) closeSoundDialog();
  emit changed();
}

// The terminal is not counted here; keyPress() and the input router check terminalVisible_ on
// their own.
bool DeckModel::anyOverlayOpen() const {
  return setupOpen_ || soundDialogOpen_ || keyListOpen_ || picker_->isOpen();
}

// This gate says whether input may arrive, whereas controlsEnabled() says whether the deck may act
// on it. switching_ keeps the gate shut after the picker has closed on another robot.
void DeckModel::updateInputGate() {
  controls_->setInputOpen(!anyOverlayOpen() && windowActive_ && !switching_);
}

// Either one is enough: the hub's refusal counts while the roster's date still lies ahead, and a
// passed date counts before the hub has refused.
bool DeckModel::accessExpired() const {
  return hubAccessExpired_ || account::isExpired(inputs_.brontal, env_.clock.nowMs());
}

// The first match wins, so a leaving deck with expired access reads STANDING DOWN. A connected hub
// without the robot reads TARGET OFFLINE.
QString DeckModel::statusLabel() const {
  if (exiting_) return QStringLiteral("STANDING DOWN");
  if (accessExpired()) return QStringLiteral("ACCESS EXPIRED");
  if (isRobotOnline()) return QStringLiteral("ROBOT ONLINE");
  if (isConnected()) return QStringLiteral("TARGET OFFLINE");
  if (isLinking()) return QStringLiteral("LINKING");
  return QStringLiteral("LINK OFFLINE");
}

QString DeckModel::statusTone() const {
  if (exiting_ || isLinking()) return QStringLiteral("linking");
  if (isRobotOnline()) return QStringLiteral("online");
  return QStringLiteral("offline");
}

// These commands belong to the JPEG path. On the media path they are dropped, and callers steer
// the media session instead.
void DeckModel::sendCamera(const QString& name, const QString& value) {
  if (link_ && !link_->isMediaPath()) link_->sendCameraCommand(name, value);
}

// ------------------------------------------------------------------------------ telemetry

void DeckModel::onTelemetry(const hub::TelemetrySnapshot& s) {
  // The arrival is stamped with the deck's own clock, so the telemetry age does not depend on the
  // robot's clock being right.
  quality_.telemetryArrived(env_.clock.nowMs());
  readings_->merge(s);
}

void DeckModel::resetTelemetry() {
  readings_->reset();
}

QString DeckModel::uptimeText() const {
  return isRobotOnline() ? hud::formatUptime(readings_->telemetry().uptimeMs) : QStringLiteral("--");
}

void DeckModel::onStreamFps(int fps) {
  streamFps_ = fps;
  streamFpsAtMs_ = env_.clock.nowMs();
}

void DeckModel::tickStatistics() {
  // Frames taken since the last tick become the figure shown and counting starts again: 14 frames
  // between two ticks show as 14.
  lastSecondFrames_ = frameCount_;
  frameCount_ = 0;
  // A reported rate expires, so a robot that stops reporting ends up showing -- instead of its
  // last number.
  if (streamFps_ && env_.clock.nowMs() - streamFpsAtMs_ > kStreamFpsMaxAgeMs) streamFps_.reset();
  readLinkFigures();
  emit statisticsTick();
}

void DeckModel::readLinkFigures() {
  const qint64 now = env_.clock.nowMs();
  const auto needs = LinkFigures::needsOf(media_.profile);
  figures_.setProfileNeeds(needs.kbps, needs.fps);
  // The reading asked for on the last tick (a reading seen before adds nothing), then the next.
  DeckMediaSession* media = link_ && mediaAvailable() && media_.video && !standby() ? link_->media() : nullptr;
  if (media) {
    if (const auto c = media->counters(); c && c->sequence != countersSequence_) {
      countersSequence_ = c->sequence;
      MediaCounters counters = c->counters;
      // The time of this tick is used, so the stamp says when the reading was picked up and not
      // when it was measured.
      counters.atMs = now;
      figures_.mediaCounters(counters);
    }
    media->refreshCounters();
  }
  if (const auto ack = quality_.roundTripMs()) figures_.hubRoundTrip(double(*ack), now);
  // An offline robot passes no age, because its silence is expected and must not count as late
  // telemetry.
  figures_.telemetryAge(isRobotOnline() ? quality_.telemetryAgeMs(now) : std::nullopt, now);
  figures_.update(now);
  // Without running video there is nothing to judge, and resetting keeps an old suggestion from
  // outliving the picture it was made for.
  if (media) {
    advice_.update(media_.profile, media_.profiles, figures_.value(LinkFigure::Bitrate),
                   figures_.value(LinkFigure::FrameRate), now);
    if (autoLowBandwidth()) takeBandwidthAdvice(true);
  } else {
    advice_.reset();
  }
}

// Hidden while the controls are off, since chooseResolution() would refuse it then.
std::optional<QString> DeckModel::suggestedProfile() const {
  return controlsEnabled() && mediaAvailable() ? advice_.suggestion() : std::nullopt;
}

QString DeckModel::lowBandwidthText() const {
  const auto profile = suggestedProfile();
  if (!profile) return {};
  const auto code = hub::resolutionForVideoProfile(*profile);
  const auto mode = code ? hub::resolutionMode(*code) : std::nullopt;
  return QStringLiteral("LOW BANDWIDTH // %1: %2P").arg(lowBandwidthKey(), mode ? mode->p4Label : *profile);
}

// With media this is the rate reported for the stream; on the JPEG path it is the frames counted
// between the last two ticks.
QString DeckModel::fpsText() const {
  if (standby()) return QStringLiteral("--");
  if (mediaAvailable()) return media_.video && streamFps_ ? QString::number(*streamFps_) : QStringLiteral("--");
  return canvasVisible() && lastSecondFrames_ > 0 ? QString::number(lastSecondFrames_) : QStringLiteral("--");
}

std::optional<qint64> DeckModel::telemetryAgeMs() const {
  return quality_.telemetryAgeMs(env_.clock.nowMs());
}

bool DeckModel::linkStale() const {
  return quality_.isStale(env_.clock.nowMs(), isRobotOnline());
}

QList<ShortcutHint> DeckModel::shortcutHints() const {
  QList<ShortcutHint> out;
  for (const profiles::DeckShortcut& s : controls_->layout().shortcuts) {
    // A shortcut without a profile does nothing, so it gets no hint.
    if (s.profileId.isEmpty()) continue;
    ShortcutHint h;
    h.key = s.key;
    h.label = s.label.trimmed();
    // The label falls back in steps: the shortcut's own text, then the profile's label, then the
    // profile id.
    if (h.label.isEmpty()) {
      const auto profile = controls_->profiles().find(s.profileId);
      h.label = profile && !profile->label().isEmpty() ? profile->label() : s.profileId;
    }
    // The text may come from a profile the robot published, so it goes through peerText() and is
    // cut to the length limit.
    h.label = core::peerText(h.label, profiles::kMaxShortcutLabelLength);
    h.pressed = controls_->isShortcutDown(s.key);
    const bool toggle = s.behavior == profiles::ShortcutBehavior::Toggle;
    h.latched = toggle && controls_->isLatched(s.id);
    h.accessibleText = s.key + QStringLiteral(": ") + h.label;
    if (toggle) h.accessibleText += h.latched ? QStringLiteral(", on") : QStringLiteral(", off");
    out.append(h);
  }
  return out;
}

// ------------------------------------------------------------------------------ video

void DeckModel::onVideoFrame(const QByteArray& jpeg) {
  if (standby() || isMediaPath() || shutDown_) return;
  // The frame leaves with the current generation and has to come back with it. One sent out under
  // 4 is refused by takeDecodedFrame() once clearPicture() has moved on to 5.
  emit frameArrived(jpeg, pictureGeneration_);
}

bool DeckModel::takeDecodedFrame(const QSize& size, quint64 generation) {
  // A frame decoded before the picture was cleared, or arriving in standby, is dropped.
  if (generation != pictureGeneration_ || standby() || isMediaPath() || shutDown_) return false;
  // Only frames that may be drawn get this far, so dropped ones do not raise the frame rate.
  ++frameCount_;
  setMeasuredRatio(hud::ratioOf(size));
  if (!jpegDrawn_) {
    jpegDrawn_ = true;
    emit changed();
  }
  return true;
}

void DeckModel::clearPicture() {
  // Raised even when nothing is drawn, because a frame may still be in decoding and would
  // otherwise appear after the clear.
  ++pictureGeneration_;
  if (!jpegDrawn_) return;
  jpegDrawn_ = false;
  emit pictureCleared();
  emit changed();
}

void DeckModel::mediaVideoSize(const QSize& size) {
  setMeasuredRatio(hud::ratioOf(size));
}

void DeckModel::setMeasuredRatio(std::optional<double> ratio) {
  // Without a usable size the last ratio stays, so the bezel does not jump for a report that says
  // nothing about the shape.
  if (!ratio || measuredRatio_ == ratio) return;
  measuredRatio_ = ratio;
  emit bezelChanged();
}

double DeckModel::bezelRatio() const {
  return hud::bezelRatio(measuredRatio_, board_, controls_->settings().resolution);
}

QString DeckModel::placeholderTitle() const {
  return isLinking() ? QStringLiteral("ACQUIRING DECK SIGNAL") : QStringLiteral("VIDEO CHANNEL STANDBY");
}

QString DeckModel::placeholderDetail() const {
  if (accessExpired()) return QStringLiteral("ACCESS EXPIRED");
  return isConnected() ? QStringLiteral("WAITING FOR ") + robotId() : QStringLiteral("HUB LINK REQUIRED");
}

// ------------------------------------------------------------------------------ optics

QList<ResolutionKey> DeckModel::resolutionKeys() const {
  QList<ResolutionKey> out;
  int n = 0;
  for (const hub::ResolutionMode& mode : hub::resolutionModes()) {
    ++n;
    ResolutionKey key;
    key.code = mode.code;
    // Until the board kind is known or media is available it is open which labels apply, so the
    // keys show dashes and stay disabled.
    const bool known = boardKnown() || media_.available;
    if (!known) {
      key.label = QStringLiteral("---");
      key.accessibleName = QStringLiteral("Video mode %1 unavailable").arg(n);
    } else if (mediaAvailable()) {
      key.label = mode.p4Label;
      key.accessibleName = QStringLiteral("Video profile %1p").arg(mode.p4Label);
    } else {
      key.label = mode.s3Label;
      key.accessibleName = QStringLiteral("Video resolution ") + mode.s3Frame;
    }
    // With media, a mode is offered only if the session lists its profile; on the JPEG path a
    // known board is enough.
    key.enabled = controlsEnabled() && known && (!mediaAvailable() || media_.profiles.contains(mode.p4Profile));
    key.checked = controls_->settings().resolution == mode.code;
    out.append(key);
  }
  return out;
}

// Works in two ways. With media it asks the session for the profile and returns; the setting is
// stored only when onMediaState() reports the profile. Otherwise the frame size goes to the link
// and the robot and is stored at once, without waiting for an answer.
void DeckModel::chooseResolution(int code) {
  const auto mode = hub::resolutionMode(code);
  if (!mode || !controlsEnabled()) return;
  emit cue(DeckCue::Click);
  if (mediaAvailable()) {
    if (!media_.profiles.contains(mode->p4Profile)) return;
    // The new mode may have another shape, so the measured ratio is forgotten until a picture of
    // the new size is measured.
    measuredRatio_.reset();
    emit bezelChanged();
    if (link_ && link_->media()) link_->media()->setProfile(mode->p4Profile);
    return;
  }
  if (!boardKnown()) return;
  measuredRatio_.reset();
  if (link_) link_->setResolution(code);
  sendCamera(QStringLiteral("camera:framesize"), QString::number(code));
  log_->add(QStringLiteral("OPTICS // FRAME SIZE ") + mode->s3Label);
  updateSettings([code](BrontalControlSettings& s) { s.resolution = code; });
  emit bezelChanged();
}

bool DeckModel::autoLowBandwidth() const {
  return controls_->settings().autoLowBandwidth;
}

void DeckModel::setAutoLowBandwidth(bool on) {
  if (on == autoLowBandwidth()) return;
  emit cue(DeckCue::Click);
  updateSettings([on](BrontalControlSettings& s) { s.autoLowBandwidth = on; });
  log_->add(on ? QStringLiteral("LOW BANDWIDTH // AUTOMATIC SWITCH ON")
               : QStringLiteral("LOW BANDWIDTH // AUTOMATIC SWITCH OFF"));
  emit changed();
}

// Returns false, with nothing logged or changed, when there is no suggestion or no resolution mode
// belongs to the suggested profile.
bool DeckModel::takeBandwidthAdvice(bool automatic) {
  const auto profile = suggestedProfile();
  const auto code = profile ? hub::resolutionForVideoProfile(*profile) : std::nullopt;
  if (!code) return false;
  log_->add((automatic ? QStringLiteral("LOW BANDWIDTH // AUTOMATIC // VIDEO PROFILE ")
                       : QStringLiteral("LOW BANDWIDTH // VIDEO PROFILE ")) +
            hub::resolutionMode(*code)->p4Label + 'P');
  advice_.reset();  // the new profile is judged on its own
  chooseResolution(*code);
  return true;
}

// ------------------------------------------------------------------------------ media and audio

void DeckModel::onMediaState(const DeckMediaState& state) {
  if (isMediaPath()) {
    // The first report of a new link starts from off. Without this, a ready speaker that reports
    // no volume would keep the mark left by the previous link.
    if (firstMediaReport_) {
      shownMic_ = false;
      shownSpeaker_ = false;
      firstMediaReport_ = false;
    }
    shownMic_ = state.robotMicrophoneEnabled;
    volume_ = std::clamp(state.requestedVolume, 0, 100);
    // A reported volume decides: 35 shows the speaker as on, 0 as off. Without one, a speaker that
    // is not ready shows as off and a ready one keeps its last mark.
    if (state.volume)
      shownSpeaker_ = *state.volume > 0;
    else if (!state.speakerReady)
      shownSpeaker_ = false;
    // A profile that matches no resolution mode leaves the stored resolution alone.
    const auto code = hub::resolutionForVideoProfile(state.profile);
    updateSettings([&](BrontalControlSettings& s) {
      s.microphoneEnabled = shownMic_;
      s.speakerEnabled = shownSpeaker_;
      s.speakerVolume = volume_;
      if (code) s.resolution = *code;
    });
  }
  // An available session settles the board kind, whatever was stored or set before.
  if (state.available && board_ != hub::MediaBoard::P4) {
    board_ = hub::MediaBoard::P4;
    emit bezelChanged();
  }
  media_ = state;
  if (!mediaAvailable() || !state.speakerReady) closeSoundDialog();
  emit changed();
}

QString DeckModel::audioRowName() const {
  return mediaAvailable() ? QStringLiteral("P4 audio controls")
                          : QStringLiteral("Audio controls unavailable on this board");
}

bool DeckModel::micEnabled() const {
  return controlsEnabled() && mediaAvailable() && media_.robotAudio;
}

QString DeckModel::micName() const {
  if (!mediaAvailable()) return QStringLiteral("Robot microphone unavailable on this board");
  return (shownMic_ ? QStringLiteral("Mute") : QStringLiteral("Enable")) + QStringLiteral(" robot microphone");
}

void DeckModel::toggleMicrophone() {
  if (!controlsEnabled() || !isMediaPath() || !link_ || !link_->media()) return;
  emit cue(DeckCue::Click);
  // This is the operator's wish, which the next link receives as well. The button's name follows
  // shownMic_ instead, which changes only with a media report.
  robotMicRequested_ = !robotMicRequested_;
  if (robotMicRequested_) {
    // A failed start withdraws the wish, so the next press tries again instead of switching off
    // something that never ran.
    if (!link_->media()->enableRobotAudio()) robotMicRequested_ = false;
  } else {
    link_->media()->disableRobotAudio();
  }
}

bool DeckModel::speakerEnabled() const {
  return controlsEnabled() && mediaAvailable() && media_.speakerReady;
}

QString DeckModel::speakerName() const {
  return mediaAvailable() ? QStringLiteral("Open robot speaker sounds")
                          : QStringLiteral("Robot speaker unavailable on this board");
}

void DeckModel::setVolumeInput(double value) {
  if (!isMediaPath() || !volumeEnabled() || !std::isfinite(value)) return;
  // Clamps, then rounds halves up: 42.5 gives 43, -3 gives 0 and 130 gives 100. Values that are
  // not finite were refused above, because NaN would pass the clamp and has no defined conversion
  // to int.
  const int v = static_cast<int>(std::floor(std::clamp(value, 0.0, 100.0) + 0.5));
  // The requested volume shows at once; confirmedVolumeText() shows what the session reported.
  volume_ = v;
  if (link_ && link_->media()) link_->media()->setVolume(v);
  updateSettings([v](BrontalControlSettings& s) { s.speakerVolume = v; });
  emit changed();
}

// Sound and log line come once, when the slider is let go, and not for each value setVolumeInput()
// receives while it moves.
void DeckModel::volumeReleased() {
  emit cue(DeckCue::Click);
  log_->add(QStringLiteral("AUDIO // SPEAKER VOLUME %1%").arg(volume_));
}

QString DeckModel::confirmedVolumeText() const {
  return media_.volume ? QString::number(*media_.volume) : QStringLiteral("--");
}

QString DeckModel::audioStatus() const {
  // A profile error takes precedence over the status line.
  if (mediaAvailable()) return core::peerText(media_.profileError ? *media_.profileError : media_.status);
  return boardKnown() ? QStringLiteral("AUDIO UNAVAILABLE // P4 ONLY")
                      : QStringLiteral("AUDIO UNAVAILABLE // DETECTING BOARD");
}

void DeckModel::openSoundDialog() {
  if (!speakerEnabled() || !isMediaPath() || soundDialogOpen_) return;
  emit cue(DeckCue::Click);
  soundDialogOpen_ = true;
  updateInputGate();  // stops motion, releases the brake and the shortcut keys
  emit changed();
}

void DeckModel::closeSoundDialog() {
  // recompute() and the media reports call this whether or not the dialog is open, so it must
  // leave early without touching the gate or emitting anything.
  if (!soundDialogOpen_) return;
  soundDialogOpen_ = false;
  updateInputGate();
  emit changed();
}

QString DeckModel::microphoneLabelText() const {
  const QString label = inputs_.desktopMicrophoneLabel.trimmed();
  return label.isEmpty() ? QStringLiteral("System default microphone") : core::peerText(label);
}

void DeckModel::playSound(int index) {
  const auto& library = speakerSoundLibrary();
  // An index outside the library is ignored, and so is a choice that arrives after the dialog has
  // closed.
  if (!soundDialogOpen() || !soundButtonsEnabled() || index < 0 || index >= library.size()) return;
  if (link_ && link_->media()) link_->media()->playSound(speakerSoundResource(library.at(index)));
  closeSoundDialog();
}

// Needs no enabled controls, so a sound that is playing can still be stopped after they went off.
void DeckModel::stopSound() {
  if (link_ && link_->media()) link_->media()->stopSound();
}

// ------------------------------------------------------------------------------ overlays and keys

void DeckModel::openKeyList() {
  // The key list gives way to an overlay that is already open, whereas openSetup() replaces it.
  if (keyListOpen_ || shutDown_ || anyOverlayOpen()) return;
  keyListOpen_ = true;
  updateInputGate();  // stops motion, releases the brake and the shortcut keys
  emit changed();
}

void DeckModel::closeKeyList() {
  if (!keyListOpen_) return;
  keyListOpen_ = false;
  updateInputGate();
  emit changed();
}

void DeckModel::openSetup() {
  if (setupOpen_ || shutDown_) return;
  emit cue(DeckCue::Click);
  soundDialogOpen_ = false;
  keyListOpen_ = false;
  picker_->close();
  setupOpen_ = true;
  updateInputGate();  // stops motion, releases the brake and the shortcut keys
  emit changed();
  // Emitted last, so that a receiver that opens a dialog right away finds the input gate already
  // closed.
  emit setupRequested();
}

void DeckModel::closeSetup() {
  if (!setupOpen_) return;
  setupOpen_ = false;
  updateInputGate();
  emit changed();
}

// Leaves the input gate as it is, so this lets go of nothing by itself. New presses are kept away
// by the checks in keyPress() and the input router, while releases still come through
// keyRelease().
void DeckModel::setTerminalVisible(bool visible) {
  if (terminalVisible_ == visible) return;
  terminalVisible_ = visible;
  emit changed();
}

void DeckModel::setWindowActive(bool active) {
  if (windowActive_ == active) return;
  windowActive_ = active;
  updateInputGate();  // focus lost: stops, brake released, shortcut keys released
  emit changed();
}

// Returns whether the deck took the key; on false the caller may offer it to the terminal or the
// focused widget. Open overlays are asked before the deck's own keys. A repeated Escape is taken
// without acting, so holding the key down closes one overlay and does not go on to leave the deck.
bool DeckModel::keyPress(const DeckKey& key, FocusKind focus) {
  if (shutDown_ || !started_) return false;
  const bool escape = key.name == QLatin1String("ESCAPE");
  if (picker_->isOpen()) {
    // Escape closes the list and goes no further; other keys belong to the list.
    if (!escape) return false;
    if (!key.autoRepeat) picker_->close();
    return true;
  }
  // Only Escape is taken here; other keys go on to the dialog's own widgets.
  if (soundDialogOpen()) {
    if (escape && !key.autoRepeat) closeSoundDialog();
    return escape;
  }
  if (setupOpen_) {
    if (escape && !key.autoRepeat) closeSetup();
    return escape;
  }
  const bool listKey = key.name == QLatin1String("F1") || key.name == QLatin1String("?");
  if (keyListOpen_) {
    // Every press is the list's: Escape, F1 or ? closes it, nothing else reaches the controls.
    if ((escape || listKey) && !key.autoRepeat) closeKeyList();
    return true;
  }
  // Escape is passed on here too, so that with the terminal visible it does not leave the deck.
  if (terminalVisible_) return false;
  if (listKey && focus != FocusKind::TextField) {
    if (!key.autoRepeat) openKeyList();
    return true;
  }
  if (escape) {
    if (!key.autoRepeat) requestExit();
    return true;
  }
  // Escape was dealt with above and so works from a text field or a list as well; the keys below
  // do not.
  if (focus == FocusKind::TextField || focus == FocusKind::List) return false;
  // The key is taken only while there is a suggestion to act on. Otherwise it falls through to the
  // controls like other keys.
  if (key.name == lowBandwidthKey()) {
    const auto profile = suggestedProfile();
    if (profile && hub::resolutionForVideoProfile(*profile)) {
      if (!key.autoRepeat) takeBandwidthAdvice(false);
      return true;
    }
  }
  return controls_->keyDown(key, focus == FocusKind::RangeSlider);
}

// Has none of the checks of keyPress(): a release must get through with an overlay open or the
// focus elsewhere, or the key would stay held.
void DeckModel::keyRelease(const DeckKey& key) {
  controls_->keyUp(key);
}

void DeckModel::addInputSource(DeckInputSource* source) {
  inputRouter_->add(source);
}

// ------------------------------------------------------------------------------ standby, exit, RELINK

void DeckModel::toggleStandby() {
  if (!isLinkReady()) return;
  emit cue(DeckCue::Click);
  // Read before isFeedPaused changes below, and it decides the direction for the rest of the
  // method.
  const bool entering = !standby();
  if (entering) {
    setTerminalVisible(false);
    // Motion is stopped while the controls are still enabled and before the link is told of the
    // standby.
    controls_->stopAllMotion();
    updateSettings([](BrontalControlSettings& s) { s.isFeedPaused = true; });
    recompute();  // controls off: the brake and the shortcut keys are released
    controls_->forgetLatches();
    frameCount_ = 0;
    lastSecondFrames_ = 0;
    clearPicture();
  } else {
    updateSettings([](BrontalControlSettings& s) { s.isFeedPaused = false; });
    recompute();
  }
  if (link_) link_->setStandby(standby());
  if (isMediaPath()) {
    if (link_ && link_->media()) link_->media()->setPaused(entering);
  } else {
    sendCamera(QStringLiteral("camera:stream"), entering ? QStringLiteral("0") : QStringLiteral("1"));
  }
  // The controls are already disabled at this point, so the lights go off through a call of their
  // own.
  if (entering) controls_->lightsOffForStandby();
  log_->add(QStringLiteral("SYSTEMS // ") + (entering ? QStringLiteral("STANDBY ENGAGED // VIDEO AND LIGHTS OFF")
                                                      : QStringLiteral("ACTIVE MODE RESTORED")));
  saveSettings();
  emit changed();
}

void DeckModel::requestExit() {
  if (exiting_ || shutDown_) return;
  // Set before recompute(), which finds the deck leaving and takes the controls away. It also
  // keeps a new address or token from building another link.
  exiting_ = true;
  // A RELINK still waiting builds nothing now: the deck is leaving.
  relinkTimer_->stop();
  emit cue(DeckCue::Click);
  controls_->stopAllMotion();
  recompute();  // controls off: the brake released after the stops, the shortcut keys released
  if (link_ && link_->media()) link_->media()->close();
  sendCamera(QStringLiteral("camera:stream"), QStringLiteral("0"));
  // The link stays open during this delay. The deck does not remove itself; it asks its owner to
  // through backRequested().
  exitTimer_->start(kExitDelayMs, false, [this] { emit backRequested(); });
}

void DeckModel::relink() {
  if (!relinkEnabled()) return;
  emit cue(DeckCue::Click);
  controls_->stopAllMotion();
  // From here isRobotOnline() is false, so recompute() takes the controls away although the old
  // link is still there.
  relinkPending_ = true;
  recompute();  // controls off: the brake released after the stops
  if (link_ && link_->media()) link_->media()->close();
  sendCamera(QStringLiteral("camera:stream"), QStringLiteral("0"));
  // The old link stays until this timer runs out. requestExit() cancels it, and so does a new
  // address or token, which builds the link at once.
  relinkTimer_->start(kRelinkDelayMs, false, [this] { buildLink(false); });
}

void DeckModel::chooseRobot(const QString& id) {
  if (shutDown_) return;
  if (id != robotId()) {
    // Until the root replaces this deck nothing new is taken; what was held is already stopped
    // (the picker list is an overlay), and the teardown delivers the stops before the disconnect.
    switching_ = true;
    controls_->stopAllMotion();
    updateInputGate();
  }
  // Also sent when the robot already shown is chosen again, in which case motion and the gate were
  // left alone. After any other choice the gate stays shut, so the owner has to replace the deck.
  emit brontalSelected(id);
}

}  // namespace pelorin::deck
