#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

#include "core/error.h"
#include "hub/refusallog.h"
#include "hub/robotpresence.h"
#include "hub/socketio/transport.h"
#include "hub/startedprofiles.h"
#include "hub/telemetrysnapshot.h"
#include "profiles/controlprofilebindings.h"

class QNetworkAccessManager;

namespace pelorin::core {
class Clock;
class DeckLog;
class Timer;
}  // namespace pelorin::core
namespace pelorin::sio {
class Client;
}

namespace pelorin::hub {

class ProfileIntake;
struct HardwareProfilesMessage;

// The drive directions, each bound through its built-in control: Up "motion.forward", Down
// "motion.reverse", Left "motion.left", Right "motion.right".
enum class Direction { Up, Down, Left, Right };
QString directionControl(Direction direction);

// What a HubLink is built from; the deck fills it in for each link.
struct HubLinkSetup {
  QString robotId;      // exactly as the roster gives it
  QString hubUrl;       // the `hubUrl` system setting
  QString accessToken;  // the session token; sent in the handshake, never logged
  // p4 confirmed and the media path at the start: whether the stored board is "p4" when the deck
  // opens; off for a link built by RELINK.
  bool mediaPath = false;
  bool standby = false;  // the deck's standby, for the camera start sequence
  int resolution = 5;    // the frame-size code, for the camera start sequence
  profiles::ControlProfileBindings bindings;
  QList<sio::TransportKind> transports{sio::TransportKind::WebSocket, sio::TransportKind::Polling};
  // What an earlier link to the same robot started and could not switch off (RELINK, a new hub
  // address or token while the hub was out of reach): this link delivers those stops.
  StartedProfiles started;
};

// The deck's connection to the hub for one robot: one per open deck and robot, torn down when the
// deck closes, on RELINK, and when the robot, the hub address or the token changes.
//
// It owns the Socket.IO connection, speaks the whole wire vocabulary, decides whether the robot is
// online, decodes telemetry and feeds the hub's hardware profiles to the deck's ProfileIntake.
//
// Robot safety:
// - Every command and every media or comms event goes out only if the link is up at that moment
//   (after this connection's `auth_quellor`); nothing is kept for a later connection.
// - After every `auth_quellor`, and on every transition of the robot to online, the link sends its
//   stop sequence before it reports anything that would enable the controls.
// - A stop sequence sends the four direction stops first, then switches off what is still
//   started, then releases the brake.
// - A release switches off the profile that was started (StartedProfiles), even when the binding
//   changed since. What could not be switched off while the link was down is switched off by the
//   stop sequence of the next connection.
// - While something it started may still be moving the robot (no stop delivered: the connection
//   ended first), the link does not give up reconnecting, however many attempts fail, until a
//   connection delivers the stops (robotMayBeMoving()).
// - While a started motion is on and the robot's telemetry has been arriving on this connection,
//   a hub that sends nothing at all (not even a ping) for longer than kSilenceMs is taken for
//   lost: the connection is abandoned and a new one delivers the stops. A hub whose robot sends no
//   telemetry is left to Engine.IO's own ping timeout, so a healthy but quiet hub is never cut.
// - When this side ends the connection itself (that silence, or Engine.IO's ping timeout) while
//   it can still write, the stop sequence with the brake released goes out on it first. Whether
//   it arrived is not known, so what was started stays owed: the next connection stops it again
//   (as always) and robotMayBeMoving() holds until then.
// - close() (and the destructor) sends the stop sequence with the brake released, then
//   "camera:stream" "0" on the JPEG path, then leaves through the client's orderly close, which
//   delivers all of it before the disconnect on either transport.
//
// - A process that ends without its teardown (exit() called under the UI, as Qt does when the X
//   display goes away) still sends the stop sequence of every connected link from an exit handler:
//   on WebSocket it is in the kernel before the process is gone.
//
// Signals are never emitted from close() or the destructor. A receiver may call close() from any
// signal; deleting the link from one of its signals must go through deleteLater().
class HubLink final : public QObject {
  Q_OBJECT
 public:
  // What the deck shows of the connection.
  enum class Phase {
    Idle,         // not opened yet
    Linking,      // an attempt (or a reconnection attempt) is under way
    Unreachable,  // the last attempt failed; the client retries up to its attempt limit
    Connected,    // the hub channel is up (the robot may or may not be online)
    Lost,         // the connection ended; reconnection follows unless the hub sent us away
    Refused,      // the hub address was refused; nothing was opened
    Closed,       // torn down
  };
  Q_ENUM(Phase)

  static constexpr char kAvProtocol[] = "webrtc-av-v2";
  // The live-telemetry window: silence that long, while driving, is a lost hub.
  static constexpr int kSilenceMs = 5000;

  // `clock`, `log`, `network` and `intake` outlive the link. `network` is the composition root's
  // shared manager (the host's cookie jar goes with polling requests). Without an intake the link
  // only follows the board kind for its own media path flag.
  HubLink(HubLinkSetup setup, core::Clock& clock, core::DeckLog& log, QNetworkAccessManager& network,
          ProfileIntake* intake = nullptr, QObject* parent = nullptr);
  ~HubLink() override;

  // Logs "CONTROL LINK // CONNECTING TO {hubUrl}" and opens the connection, or refuses the address
  // (failed(), a log line, Phase::Refused). Once.
  void open();
  // Teardown; see the class comment. Idempotent; late messages are ignored from here on.
  void close();

  QString robotId() const { return setup_.robotId; }
  Phase phase() const { return phase_; }
  bool isLinking() const { return phase_ == Phase::Linking; }
  bool isConnected() const { return phase_ == Phase::Connected; }
  bool isRobotOnline() const { return presence_.isOnline(); }
  bool isLive() const { return presence_.isOnline(); }
  bool isMediaPath() const { return mediaPath_; }
  bool isP4Confirmed() const { return p4Confirmed_; }
  // The transport in use ("websocket", "polling"), or empty.
  QString transportName() const;
  // The stop sequence of every link that is up, now, from the thread that runs the links (the
  // program's exit handler calls it). Returns how many links sent it.
  static int stopEveryLinkNow();

  // The profiles this link has switched on and not yet off.
  const StartedProfiles& startedProfiles() const { return started_; }
  // Whether the robot may still be moving on something this link started: a direction or a
  // deck-held profile whose stop has not gone out.
  bool robotMayBeMoving() const { return started_.mayBeMoving(); }

  // Deck inputs.
  void setBindings(const profiles::ControlProfileBindings& bindings) { setup_.bindings = bindings; }
  void setStandby(bool standby) { setup_.standby = standby; }
  void setResolution(int code) { setup_.resolution = code; }
  // A state report of the audio/video session: the media path follows `available` or p4
  // confirmed; `available` also confirms p4 (stored through the intake).
  void onMediaState(bool available);

  // Commands. Each returns whether it went out.
  // `quellor_command` with the value as a text; not on the media path.
  bool sendCameraCommand(const QString& name, const QString& value);
  // `profile_command`; never without a profile id. `value` only for drive power and servo angle.
  bool sendProfileCommand(const QString& profileId, std::optional<bool> enabled, std::optional<double> value = {});
  // Starts the profile bound to the direction with `enabled` true and `value` the power (rounded,
  // clamped to 20..100), and remembers it. Nothing when the direction is unbound.
  bool startDirection(Direction direction, int power);
  // The direction's stop: the profile it started and its bound profile, `enabled` false.
  void stopDirection(Direction direction);
  // The stops of Up, Down, Left and Right, in this order, held or not.
  void stopAllMotion();
  // The profile bound to "motion.brake" on; off switches off the one that was engaged (and the
  // bound one).
  void setBrake(bool engaged);
  // A deck-held profile (a "hold" shortcut): `enabled` true, remembered under `holder`. Holders
  // are the deck's own names, never a built-in control id.
  bool startProfile(const QString& holder, const QString& profileId);
  // Switches off what `holder` started.
  void releaseProfile(const QString& holder);
  // The stop sequence: four direction stops, every other started profile off, then the brake
  // released when `releaseBrake` or when it is engaged.
  void stopEverything(bool releaseBrake = true);

  // Media signalling (the audio/video session).
  bool sendVideoDiscover();
  bool sendVideoOpen(const QString& profile);
  bool sendVideoSignal(const QString& sessionId, const QString& type, const QString& sdp);
  bool sendVideoClose(const QString& sessionId);
  bool sendAudioVolume(const QString& sessionId, int percent);

  // Comms terminal.
  bool sendBleScan();
  bool sendMenuGet(const QString& targetId);
  // `value` (number, text or boolean) is left out when invalid.
  bool sendExec(const QString& targetId, const QString& itemId, const QVariant& value = {});
  bool sendPaymentInit(const QString& targetId, const QString& itemId);
  bool sendPaymentClaim(const QString& paymentIntentId, const QString& targetId);
  bool sendChatRequest(const QString& targetDeviceId, const QString& kind = QStringLiteral("chat"));
  bool sendChatResponse(const QString& requestId, bool accepted);

 signals:
  // Any change of phase, robot online or media path.
  void stateChanged();
  // The robot went online (after the stop sequence, the camera start sequence and
  // `video:discover`) or offline by status (after the stop sequence with the brake released).
  void robotOnlineChanged(bool online);
  // A connection attempt failed ("CONTROL LINK // HUB UNREACHABLE"): no stop can be sent.
  void connectFailed();
  // The hub refused the connection for the token (its connect error "unauthorized" or "token
  // expired"; logged "CONTROL LINK // SIGN-IN EXPIRED" instead): sent before connectFailed().
  void signInRejected();
  // The hub's `brontal_status` text for this robot ("online", "offline", "access_expired", …),
  // after the link acted on it.
  void robotStatusReported(const QString& status);
  // The connection ended ("CONTROL LINK // CONNECTION LOST"): the robot is no longer online.
  void connectionLost();
  // The client gave up after its last reconnection attempt; only a new link (RELINK) retries.
  void reconnectGaveUp();
  // The hub address was refused.
  void failed(const core::Error& error);

 public:
  // Whether a connect error's message is the hub's refusal of the token.
  static bool isSignInRejection(const QString& message);

 signals:

  // Telemetry to show (only while live; only the present fields).
  void telemetryReceived(const pelorin::hub::TelemetrySnapshot& snapshot);
  // The same message as it came (after telemetryReceived, under the same conditions), for readers
  // of what the link itself does not decode, such as the robot's own drive report.
  void telemetryPayloadReceived(const QVariant& payload);
  void speakerVolumeReported(double percent);
  void streamFpsReported(int fps);
  // One JPEG frame for the JPEG path (never on the media path).
  void videoFrameReceived(const QByteArray& jpeg);
  void mediaPathChanged(bool on);

  // Media signalling from the hub (object payloads only).
  void videoCapabilitiesReceived(const QVariantMap& message);
  void videoSessionReceived(const QVariantMap& message);
  void videoSignalReceived(const QVariantMap& message);
  void videoStateReceived(const QVariantMap& message);
  void videoCloseReceived(const QVariantMap& message);
  void videoErrorReceived(const QVariantMap& message);
  void audioVolumeStateReceived(const QVariantMap& message);

  // Comms terminal events from the hub (object payloads only; the device list is a list).
  void bleRosterReceived(const QVariantList& devices);
  void vostrelMenuReceived(const QVariantMap& message);
  void vostrelMenuUpdatedReceived(const QVariantMap& message);
  void vostrelResultReceived(const QVariantMap& message);
  void paymentReadyReceived(const QVariantMap& message);
  void paymentClaimedReceived(const QVariantMap& message);
  void chatRequestIncomingReceived(const QVariantMap& message);
  void chatRequestSentReceived(const QVariantMap& message);
  void chatRequestResolvedReceived(const QVariantMap& message);
  void chatRequestAckReceived(const QVariantMap& message);
  void vostrelErrorReceived(const QVariantMap& message);

 private:
  void install();
  void onConnected();
  void onConnectError(const QString& message);
  void onDisconnected(const QString& reason);
  // This side ends the connection while it may still write (ping timeout, a silent hub).
  void writeStopsBeforeEnding(const QString& reason);
  void onStatus(const QVariant& payload);
  // `telemetryEvent`: a telemetry message (not a status report that carries readings).
  void onTelemetry(const QVariant& payload, bool telemetryEvent);
  void onHardwareProfiles(const QVariant& payload);
  void onProfileResult(const QVariant& payload);
  void onBleActionResult(const QVariant& payload);
  void onVideoFrame(const QVariant& payload);
  void onBoardPreset(bool isP4);
  void goOnline();
  void goOffline();
  // The silence watch: armed while driving on a connection whose robot telemetry was seen.
  void watchSilence();
  void abandonSilentHub();
  void updatePersistence();
  void sendCameraStart();
  void setMediaPath(bool on);
  void setPhase(Phase phase);
  // Sends `event` while this connection is up and identified (auth_quellor sent).
  bool send(const QString& event, const QVariantList& args = {});
  bool sendOff(const QString& profileId);
  // Switches off what `holder` started and `alsoOff` (unless empty or the same), forgetting the
  // started profile once its off command went out.
  void release(const QString& holder, const QString& alsoOff);

  HubLinkSetup setup_;
  core::Clock& clock_;
  core::DeckLog& log_;
  QNetworkAccessManager& network_;
  QPointer<ProfileIntake> intake_;
  std::unique_ptr<sio::Client> client_;
  QStringList handled_;  // events with a handler on the client
  Phase phase_ = Phase::Idle;
  bool identified_ = false;  // auth_quellor went out on the current connection
  bool closing_ = false;
  bool mediaPath_ = false;
  bool p4Confirmed_ = false;
  RobotPresence presence_;
  StartedProfiles started_;
  RefusalLog refusals_;        // what the hub sent over a cap, logged once per connection
  bool sawTelemetry_ = false;  // this robot's telemetry arrived on the current connection
  std::unique_ptr<core::Timer> silence_;
};

}  // namespace pelorin::hub

Q_DECLARE_METATYPE(pelorin::hub::TelemetrySnapshot)
