#pragma once

#include <QString>

#include "hub/mediasignalling.h"

namespace pelorin::sio {
class Client;
}

namespace pelorin::hub {

// STAND-IN: the media signalling over a bare Socket.IO client, for the audio/video tests, the
// benchmark and the media demo until the hub link implements MediaSignalling. It speaks just
// enough of the hub's handshake for media: `auth_quellor` and `video:discover` after every
// connect, the robot online by `brontal_status` only, `video:discover` again when it comes online.
// Everything goes out with emitVolatile(), so nothing is kept for a later connection.
// The hub link replaces this class; nothing in the product depends on it.
class SioMediaSignalling final : public MediaSignalling {
  Q_OBJECT
 public:
  // `client` outlives this object; its connection is opened and closed by the caller.
  SioMediaSignalling(sio::Client& client, QString robotId, QObject* parent = nullptr);
  ~SioMediaSignalling() override;

  bool isLinkUp() const override { return up_; }
  bool isRobotOnline() const override { return online_; }
  bool isStandby() const override { return standby_; }
  bool sendMediaEvent(const QString& event, const QVariantMap& payload = {}) override;
  bool discoversByItself() const override { return true; }

  void setStandby(bool standby);

 private:
  void onConnected();
  void onDisconnected();
  void onEvent(const QString& event, const QVariantList& args);

  sio::Client& client_;
  QString robotId_;
  bool up_ = false;
  bool online_ = false;
  bool standby_ = false;
};

}  // namespace pelorin::hub
