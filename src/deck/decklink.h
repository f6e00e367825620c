#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>

#include "deck/deckcommandsink.h"
#include "deck/deckmediasession.h"
#include "deck/deckmediastate.h"
#include "deck/robotdrivereport.h"
#include "hub/hublink.h"
#include "hub/telemetrysnapshot.h"

namespace pelorin::deck {

// The deck's connection to the hub for one robot, as the deck model uses it: the command sink,
// the link's state and its reports. HubDeckLink puts it over a real hub::HubLink; tests use a
// recording link. The safety rules of hub::HubLink hold for every implementation: commands only
// while up, the stop sequence after every identification and at every return to online (before
// robotOnlineChanged(true)), releases switch off what was started, close() delivers the stops.
//
// Signals are never emitted from close() or the destructor; a receiver must not delete the link
// from one of its signals.
class DeckLink : public QObject, public DeckCommandSink {
  Q_OBJECT
 public:
  using Phase = hub::HubLink::Phase;
  using QObject::QObject;
  ~DeckLink() override = default;

  virtual void open() = 0;
  // Teardown: stops with the brake released, then the orderly close. Idempotent.
  virtual void close() = 0;

  virtual Phase phase() const = 0;
  virtual bool isRobotOnline() const = 0;
  virtual bool isMediaPath() const = 0;
  // The audio/video session of this link, or null when the console has none.
  virtual DeckMediaSession* media() const = 0;

  // The profiles this link switched on and has not switched off (kept across outages). A new link
  // for the same robot takes over what a closed one could not stop (HubLinkSetup::started).
  virtual hub::StartedProfiles startedProfiles() const = 0;
  // Whether the robot may still be moving on something this link started (no stop delivered):
  // the link keeps reconnecting until it can deliver the stops.
  bool robotMayBeMoving() const { return startedProfiles().mayBeMoving(); }

  virtual void setBindings(const profiles::ControlProfileBindings& bindings) = 0;
  virtual void setStandby(bool standby) = 0;
  virtual void setResolution(int code) = 0;

 signals:
  void stateChanged();
  void robotOnlineChanged(bool online);
  void connectFailed();
  // The hub refused the operator's token (hub::HubLink::signInRejected).
  void signInRejected();
  // The hub's status text for the robot (hub::HubLink::robotStatusReported).
  void robotStatusReported(const QString& status);
  void connectionLost();
  void reconnectGaveUp();
  void telemetryReceived(const pelorin::hub::TelemetrySnapshot& snapshot);
  // What the robot says its drive outputs and brake are doing (only the fields a message carries).
  void driveReportReceived(const pelorin::deck::RobotDriveReport& report);
  void speakerVolumeReported(double percent);
  void streamFpsReported(int fps);
  void videoFrameReceived(const QByteArray& jpeg);
  void mediaPathChanged(bool on);
  // The media session reported (after the link's media path rules took the report).
  void mediaStateChanged(const pelorin::deck::DeckMediaState& state);
  void mediaVideoSizeChanged(const QSize& size);
};

// Makes the deck's links: one at open, one per RELINK and per new hub address or token. The link
// writes its log lines to `log`; its media session (if any) is set up with `media`.
using DeckLinkFactory = std::function<std::unique_ptr<DeckLink>(const hub::HubLinkSetup& setup,
                                                                const DeckMediaSetup& media, core::DeckLog& log)>;

}  // namespace pelorin::deck
