#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "account/records.h"
#include "deck/bandwidthadvice.h"
#include "deck/brontalcontrolsettings.h"
#include "deck/deckbindings.h"
#include "deck/deckkey.h"
#include "deck/decklink.h"
#include "deck/deckmediastate.h"
#include "deck/drivecontrols.h"
#include "deck/hudreadings.h"
#include "deck/linkfigures.h"
#include "deck/linkquality.h"
#include "deck/robotdrivereport.h"
#include "hub/mediaboard.h"
#include "hub/telemetrysnapshot.h"
#include "profiles/controlprofilebindings.h"
#include "profiles/decklayout.h"

namespace pelorin::core {
class Clock;
class DeckLog;
class Timer;
}  // namespace pelorin::core
namespace pelorin::store {
class KeyValueStore;
}
namespace pelorin::profiles {
class ProfileNotifications;
class ProfileStorage;
}  // namespace pelorin::profiles

namespace pelorin::deck {

class CrewChat;
class DeckInputRouter;
class DeckInputSource;
class RosterPicker;

// What the root hands the deck when it opens it.
struct DeckInputs {
  account::BrontalRecord brontal;
  QList<account::BrontalRecord> robots;
  QString hubUrl;
  bool crtOverlay = true;
  QString operatorName;
  QString operatorAvatarUrl;
  QString authToken;  // never logged
  QString desktopMicrophoneLabel;
};

// What the deck is built on; everything outlives the model.
struct DeckEnvironment {
  core::Clock& clock;
  store::KeyValueStore& store;
  profiles::ProfileNotifications& notifications;
  DeckLinkFactory linkFactory;
};

// Takes over the stops of a link that the deck's teardown could not deliver (the hub was out of
// reach while something it started may still be moving the robot): `setup.started` holds them.
using StopsLeftBehind = std::function<void(hub::HubLinkSetup setup)>;

// One of the three stream resolution keys.
struct ResolutionKey {
  int code = 5;
  QString label;
  QString accessibleName;
  bool enabled = false;
  bool checked = false;
};

// One configured keyboard shortcut as the head-up display hints it.
struct ShortcutHint {
  QString key;
  QString label;
  QString accessibleText;  // "{key}: {label}", with ", on" or ", off" for a toggle
  bool pressed = false;
  bool latched = false;
};

// The deck for one robot: its link and the conditions derived from it, standby, exit and RELINK,
// the head-up display's values, the video area, the audio row and the speaker sound dialog, the
// overlays, the crew chat and the roster picker, and the routing of keys to the drive controls.
// The widget draws it and forwards input; everything here runs without widgets.
//
// Safety, beyond what the link guarantees:
// - Key releases are processed whatever has the focus and whatever is open; presses act only when
//   no overlay (setup editor, speaker dialog, picker list) is open, the window has the focus and
//   the focus is not in a text field or list.
// - Opening an overlay, losing the window's focus, hiding, standby, exit, RELINK and a robot
//   switch stop all motion before the brake is released.
// - The speaker dialog closes when media goes away, so no state leaves every key dead.
// - Commands go out before the settings they change are saved; a record that could not be read is
//   never overwritten.
// - The destructor (and shutDown()) tears the link down: its stops are delivered first.
class DeckModel final : public QObject {
  Q_OBJECT
 public:
  static constexpr int kExitDelayMs = 120;
  static constexpr int kRelinkDelayMs = 120;
  static constexpr int kClockMs = 1000;
  static constexpr int kStatisticsMs = 1000;
  static constexpr int kTemperatureEaseMs = HudReadings::kTemperatureEaseMs;
  static constexpr int kStreamFpsMaxAgeMs = 5000;
  static constexpr int kStopAlarmMs = 5000;

  DeckModel(DeckInputs inputs, DeckEnvironment environment, QObject* parent = nullptr);
  ~DeckModel() override;

  // Reads the robot's records and builds the first link. Separate from the constructor so that
  // the screen is connected before anything is reported.
  void start();
  // Where the stops go that the deck's teardown could not deliver; without it they are lost with
  // the deck.
  void setStopsLeftBehind(StopsLeftBehind handler) { stopsLeftBehind_ = std::move(handler); }
  // The deck's teardown now (the window closes or the program quits): the link's stops, then
  // its orderly close. Nothing is sent afterwards. Idempotent; the destructor calls it.
  void shutDown();
  bool isShutDown() const { return shutDown_; }

  const DeckInputs& inputs() const { return inputs_; }
  QString robotId() const { return inputs_.brontal.id; }
  core::DeckLog& log() const { return *log_; }
  DriveControls& controls() const { return *controls_; }
  CrewChat& chat() const { return *chat_; }
  RosterPicker& picker() const { return *picker_; }
  DeckLink* link() const { return link_.get(); }
  core::Clock& clock() const { return env_.clock; }

  // Root inputs that change while the deck is open.
  void setRobots(const QList<account::BrontalRecord>& robots);
  void setOperator(const QString& name, const QString& avatarUrl);
  // The operator card shows the avatar while there is an address whose picture has not failed to
  // load; a new address forgets the failure.
  bool showAvatar() const { return !inputs_.operatorAvatarUrl.isEmpty() && !avatarFailed_; }
  void markAvatarFailed();
  void setCrtOverlay(bool on);
  void setDesktopMicrophoneLabel(const QString& label);
  // A new hub address or token tears the link down and builds a new one.
  void setHubUrl(const QString& hubUrl);
  void setAuthToken(const QString& token);
  // The board kind named by the profile intake (or the stored one).
  void setBoardKind(hub::MediaBoard kind);
  // The setup editor hands over a new layout: kept and saved.
  void setLayout(const profiles::DeckLayout& layout);
  // The setup editor rebinds one control ("" unbinds): written through the profile storage, whose
  // notification hands the new map to the controls and the link. What a held control started is
  // still switched off on its release (the link remembers what it started).
  void setBinding(const QString& controlId, const QString& profileId);
  // The bindings as stored; controls() has them completed by the conventional profiles the robot
  // publishes for controls that have none (automaticControls(), never stored).
  const profiles::ControlProfileBindings& storedBindings() const { return bindings_->stored(); }
  const QStringList& automaticControls() const { return bindings_->automatic(); }
  // SETUP's "BIND MATCHING PROFILES": stores the matching profile of every control that has no
  // stored binding to a published profile (profiles::matchingBindings).
  bool canBindMatchingProfiles() const;
  void bindMatchingProfiles();

  // ---- conditions and status
  bool isLinking() const;
  bool isConnected() const;
  bool isRobotOnline() const;
  bool isLinkReady() const;
  bool controlsEnabled() const { return isLinkReady() && !standby() && !accessExpired(); }
  // The operator's access to this robot has expired (its roster record at the clock's time, or
  // the hub's status "access_expired"): the hub refuses it, so the deck says so and drives nothing.
  bool accessExpired() const;
  bool isExiting() const { return exiting_; }
  bool standby() const { return controls_->settings().isFeedPaused; }
  bool relinkPending() const { return relinkPending_; }
  QString statusLabel() const;
  QString statusTone() const;
  // RELINK stays available while a lost link keeps trying to deliver its stops.
  bool relinkEnabled() const { return (!isLinking() || stopPending()) && !exiting_ && !relinkPending_ && !shutDown_; }
  // The link ended while a motion was started and no stop has reached the hub since: the robot may
  // still be moving, and the link keeps reconnecting until the stops are delivered. The deck shows
  // stopPendingText() over the video and sounds the warning cue every kStopAlarmMs meanwhile.
  bool stopPending() const;
  static QString stopPendingText() {
    return QStringLiteral("LINK LOST WHILE DRIVING // ROBOT MAY STILL BE MOVING // RECONNECTING TO STOP IT");
  }

  // ---- media
  hub::MediaBoard boardKind() const { return board_; }
  bool boardKnown() const { return board_ != hub::MediaBoard::Undetected; }
  bool isMediaPath() const { return link_ && link_->isMediaPath(); }
  bool mediaAvailable() const { return media_.available || board_ == hub::MediaBoard::P4; }
  const DeckMediaState& mediaState() const { return media_; }

  // ---- video area
  bool mediaViewVisible() const { return mediaAvailable() && media_.video && !standby(); }
  bool canvasVisible() const { return !mediaAvailable() && jpegDrawn_ && !standby(); }
  bool placeholderVisible() const { return !standby() && !mediaViewVisible() && !canvasVisible(); }
  QString placeholderTitle() const;
  QString placeholderDetail() const;
  bool placeholderTurning() const { return isLinking(); }
  double bezelRatio() const;
  // A JPEG frame decoded for `generation` (see pictureGeneration()) with its size: whether to draw
  // it. Counts it for the frame-rate readout.
  bool takeDecodedFrame(const QSize& size, quint64 generation);
  quint64 pictureGeneration() const { return pictureGeneration_; }
  void mediaVideoSize(const QSize& size);

  // ---- head-up display
  QString clockText() const { return clockText_; }
  QString uptimeText() const;
  const hub::TelemetrySnapshot& telemetry() const { return readings_->telemetry(); }
  std::optional<double> shownTemperature() const { return readings_->shownTemperature(); }
  QString fpsText() const;
  std::optional<qint64> telemetryAgeMs() const;
  std::optional<qint64> ackRoundTripMs() const { return quality_.roundTripMs(); }
  bool linkStale() const;
  // The figures of the link (hub round trip, the video's round trip, loss, bitrate and frame rate,
  // telemetry age), refreshed on the statistics tick; a warning is logged when one crosses its limit.
  const LinkFigures& linkFigures() const { return figures_; }
  // While the video's bitrate or frame rate has stayed below what its profile needs, the lower
  // profile the deck suggests, and the key that switches to it (a deck key: it starts no motion).
  static QString lowBandwidthKey() { return QStringLiteral("F2"); }
  std::optional<QString> suggestedProfile() const;
  // "LOW BANDWIDTH // F2: 540P", or empty.
  QString lowBandwidthText() const;
  QList<ShortcutHint> shortcutHints() const;
  // What the robot itself last said of its drive and brake (merged from the link's reports;
  // forgotten when the robot goes offline or the connection ends).
  const RobotDriveReport& robotReport() const { return readings_->robotReport(); }
  void setRobotReport(const RobotDriveReport& report) { readings_->setRobotReport(report); }
  void setReducedMotion(bool on) { readings_->setReducedMotion(on); }

  // ---- controls that live at the deck
  QList<ResolutionKey> resolutionKeys() const;
  void chooseResolution(int code);
  // The robot's opt-in: the low-bandwidth suggestion is switched to by itself (logged).
  bool autoLowBandwidth() const;
  void setAutoLowBandwidth(bool on);

  // ---- audio row and speaker dialog
  QString audioRowName() const;
  bool micEnabled() const;
  bool micOn() const { return mediaAvailable() && shownMic_; }
  QString micName() const;
  void toggleMicrophone();
  bool speakerEnabled() const;
  bool speakerOn() const { return mediaAvailable() && shownSpeaker_; }
  QString speakerName() const;
  bool volumeEnabled() const { return speakerEnabled(); }
  int volume() const { return volume_; }
  void setVolumeInput(double value);
  void volumeReleased();
  QString confirmedVolumeText() const;
  QString audioStatus() const;
  bool soundDialogOpen() const { return soundDialogOpen_ && mediaAvailable(); }
  void openSoundDialog();
  void closeSoundDialog();
  bool soundButtonsEnabled() const { return media_.speakerReady && volume_ > 0; }
  bool zeroVolumeNote() const { return volume_ == 0; }
  bool stopSoundEnabled() const { return media_.sound; }
  QString microphoneLabelText() const;
  void playSound(int index);
  void stopSound();

  // ---- overlays, focus and keys
  // The list of the deck's keys (F1 or ?): an overlay like the others (what is held stops, and
  // starts nothing again until pressed anew); Escape, F1 or ? closes it.
  bool keyListOpen() const { return keyListOpen_; }
  void openKeyList();
  void closeKeyList();
  bool setupOpen() const { return setupOpen_; }
  // SETUP: closes the speaker dialog, stops and releases everything, asks for the editor.
  void openSetup();
  void closeSetup();
  // The comms terminal (a later part of the deck) takes every key press while it is visible.
  void setTerminalVisible(bool visible);
  bool terminalVisible() const { return terminalVisible_; }
  void setWindowActive(bool active);
  bool windowActive() const { return windowActive_; }
  bool anyOverlayOpen() const;
  // A key press at the window; returns whether the deck took it (the focused widget then must not).
  bool keyPress(const DeckKey& key, FocusKind focus);
  // A key release at the window; always processed.
  void keyRelease(const DeckKey& key);
  // More input sources (a gamepad): their presses act under the same rules as keys; their
  // releases always; a lost source lets go of everything it held. The source outlives nothing:
  // it is disconnected when destroyed.
  void addInputSource(DeckInputSource* source);

  // ---- standby, exit, RELINK, robot switch
  void toggleStandby();
  void requestExit();
  void relink();
  // A choice of the picker (the click cue was played by the picker).
  void chooseRobot(const QString& id);

 signals:
  // Link, overlays, controls, media or standby changed.
  void changed();
  // The robot's readings (and what depends on them alone: the uptime); never part of changed().
  void telemetryChanged();
  void driveReportChanged();
  void temperatureChanged();
  void clockTick();
  void statisticsTick();
  // A JPEG frame to decode for the current picture generation.
  void frameArrived(const QByteArray& jpeg, quint64 generation);
  void pictureCleared();
  void bezelChanged();
  // A new link (and with it a new media session and its video view).
  void linkRebuilt();
  void cue(pelorin::deck::DeckCue cue);
  // The deck is left: the root's back action (onBack).
  void backRequested();
  // The picker chose a robot (onBrontalSelect).
  void brontalSelected(const QString& id);
  // SETUP was pressed (the editor opens).
  void setupRequested();
  // The hub refused the operator's token: the root signs the operator out (connect it queued:
  // the deck is closed by it).
  void signInRejected();

 private:
  void readRecords();
  void applyBindings();
  hub::HubLinkSetup linkSetup(bool first) const;
  void buildLink(bool first);
  // Tears the link down; gives what it started and could not stop.
  hub::StartedProfiles dropLink();
  void updateStopPending();
  void recompute();
  void updateInputGate();
  void saveSettings();
  void updateSettings(const std::function<void(BrontalControlSettings&)>& edit);
  // Switches to the suggested lower profile through the resolution choice; false without one.
  bool takeBandwidthAdvice(bool automatic);
  void onLinkState();
  void onRobotOnline(bool online);
  void onConnectFailed();
  void onConnectionLost();
  void onTelemetry(const hub::TelemetrySnapshot& snapshot);
  void onStreamFps(int fps);
  void onVideoFrame(const QByteArray& jpeg);
  void onMediaState(const DeckMediaState& state);
  void onNotification(const QString& name, const QJsonObject& detail);
  void resetTelemetry();
  void clearPicture();
  void setMeasuredRatio(std::optional<double> ratio);
  void tickStatistics();
  void readLinkFigures();
  void sendCamera(const QString& name, const QString& value);

  DeckInputs inputs_;
  DeckEnvironment env_;
  std::unique_ptr<profiles::ProfileStorage> storage_;
  std::unique_ptr<DeckBindings> bindings_;
  std::unique_ptr<core::DeckLog> log_;
  std::unique_ptr<DriveControls> controls_;
  std::unique_ptr<CrewChat> chat_;
  std::unique_ptr<RosterPicker> picker_;
  std::unique_ptr<HudReadings> readings_;
  std::unique_ptr<DeckInputRouter> inputRouter_;
  LinkQuality quality_;
  LinkFigures figures_;
  BandwidthAdvice advice_;
  std::uint64_t countersSequence_ = 0;
  std::unique_ptr<DeckLink> link_;

  bool started_ = false;
  bool shutDown_ = false;
  bool settingsReadFailed_ = false;
  bool layoutReadFailed_ = false;
  hub::MediaBoard storedBoard_ = hub::MediaBoard::Undetected;
  hub::MediaBoard board_ = hub::MediaBoard::Undetected;
  profiles::DeckLayout layout_;

  bool exiting_ = false;
  bool relinkPending_ = false;
  bool switching_ = false;
  bool setupOpen_ = false;
  bool soundDialogOpen_ = false;
  bool keyListOpen_ = false;
  bool terminalVisible_ = false;
  bool windowActive_ = true;
  bool avatarFailed_ = false;
  bool stopPendingShown_ = false;
  bool expiredShown_ = false;
  bool hubAccessExpired_ = false;  // the hub's status said "access_expired"

  DeckMediaState media_;
  bool firstMediaReport_ = true;
  bool shownMic_ = false;
  bool shownSpeaker_ = false;
  int volume_ = 50;
  bool robotMicRequested_ = false;

  QString clockText_;
  int frameCount_ = 0;
  int lastSecondFrames_ = 0;
  std::optional<int> streamFps_;
  qint64 streamFpsAtMs_ = 0;
  bool jpegDrawn_ = false;
  quint64 pictureGeneration_ = 0;
  std::optional<double> measuredRatio_;

  std::unique_ptr<core::Timer> clockTimer_;
  std::unique_ptr<core::Timer> statisticsTimer_;
  std::unique_ptr<core::Timer> exitTimer_;
  std::unique_ptr<core::Timer> relinkTimer_;
  std::unique_ptr<core::Timer> stopAlarmTimer_;
  StopsLeftBehind stopsLeftBehind_;
};

}  // namespace pelorin::deck
