#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace pelorin::hub {

// The part of the hub link that the audio/video session uses: one connection to the hub for one
// robot. The hub link implements it; tests use a fake.
//
// Contract:
// - sendMediaEvent() sends only while the link is up at that moment (connected, and the robot
//   bound on this connection with `auth_quellor`) and returns whether the event went out. Nothing
//   is kept for a later connection. `video:discover` goes out without a payload; every other
//   media event carries `payload` as its one JSON object.
// - mediaEventReceived() carries the hub's media events with object payloads only:
//   `video:capabilities`, `video:session`, `video:signal`, `video:state`, `video:close`,
//   `video:error` and `audio:volume_state`. Whether a message is for this robot and this session
//   is the session's business.
// - linkUp() follows every connect (after `auth_quellor`), linkDown() every lost connection,
//   reconnectGaveUp() the end of the automatic reconnection attempts (only a new link retries).
// - robotOnlineChanged() follows the link's robot-online rules (status and live telemetry); a lost
//   connection takes the robot offline without this signal (linkDown() says it all).
// - standbyChanged() follows the deck's standby switch.
// - No signal is emitted from within sendMediaEvent().
class MediaSignalling : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~MediaSignalling() override = default;

  virtual bool isLinkUp() const = 0;
  virtual bool isRobotOnline() const = 0;
  virtual bool isStandby() const = 0;
  virtual bool sendMediaEvent(const QString& event, const QVariantMap& payload = {}) = 0;
  // Whether the link itself sends `video:discover` after every connect and every return of the
  // robot to online; the session then leaves those two to it (and still asks when it is created on
  // a link that is up, or when told to).
  virtual bool discoversByItself() const { return false; }

 signals:
  void mediaEventReceived(const QString& event, const QVariantMap& payload);
  void linkUp();
  void linkDown();
  void reconnectGaveUp();
  void robotOnlineChanged(bool online);
  void standbyChanged(bool standby);
};

}  // namespace pelorin::hub
