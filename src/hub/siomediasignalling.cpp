/*
 * Turns a Socket.IO client's connection signals and events into media signalling. Each connect
 * names the robot to the server and asks for discovery; after that, status events drive the online
 * flag and the listed video and audio events are passed on unchanged. The up flag gates both
 * directions: nothing is sent or accepted until the auth message has gone out, and a disconnect
 * clears it.
 */
#include "hub/siomediasignalling.h"

#include <QVariantList>

#include "hub/socketio/client.h"

namespace pelorin::hub {

namespace {

bool isMediaEvent(const QString& event) {
  static const QStringList events{QStringLiteral("video:capabilities"), QStringLiteral("video:session"),
                                  QStringLiteral("video:signal"),       QStringLiteral("video:state"),
                                  QStringLiteral("video:close"),        QStringLiteral("video:error"),
                                  QStringLiteral("audio:volume_state")};
  return events.contains(event);
}

}  // namespace

SioMediaSignalling::SioMediaSignalling(sio::Client& client, QString robotId, QObject* parent)
    : MediaSignalling(parent), client_(client), robotId_(std::move(robotId)) {
  connect(&client_, &sio::Client::connected, this, &SioMediaSignalling::onConnected);
  connect(&client_, &sio::Client::disconnected, this, &SioMediaSignalling::onDisconnected);
  connect(&client_, &sio::Client::reconnectFailed, this, &MediaSignalling::reconnectGaveUp);
  connect(&client_, &sio::Client::eventReceived, this, &SioMediaSignalling::onEvent);
  // A client that connected earlier will not signal it again, so the handshake runs here, and
  // linkUp() is then emitted from inside the constructor.
  if (client_.isConnected()) onConnected();
}

SioMediaSignalling::~SioMediaSignalling() = default;

bool SioMediaSignalling::sendMediaEvent(const QString& event, const QVariantMap& payload) {
  if (!up_) return false;
  if (event == QLatin1String("video:discover")) return client_.emitVolatile(event);
  return client_.emitVolatile(event, {payload});
}

void SioMediaSignalling::setStandby(bool standby) {
  if (standby == standby_) return;
  standby_ = standby;
  emit standbyChanged(standby);
}

void SioMediaSignalling::onConnected() {
  // If this packet is refused, the link stays down until the next connect and linkUp() is not
  // emitted.
  up_ = client_.emitVolatile(QStringLiteral("auth_quellor"), {QVariantMap{{QStringLiteral("brontal_id"), robotId_}}});
  if (!up_) return;
  client_.emitVolatile(QStringLiteral("video:discover"));
  emit linkUp();
}

void SioMediaSignalling::onDisconnected() {
  // Keeps linkDown() paired with an earlier linkUp().
  const bool wasUp = up_;
  up_ = false;
  online_ = false;
  if (wasUp) emit linkDown();
}

void SioMediaSignalling::onEvent(const QString& event, const QVariantList& args) {
  if (!up_ || args.isEmpty() || args.first().typeId() != QMetaType::QVariantMap) return;
  const QVariantMap message = args.first().toMap();
  if (event == QLatin1String("brontal_status")) {
    if (message.value(QStringLiteral("brontal_id")).toString() != robotId_) return;
    const bool online = message.value(QStringLiteral("status")) == QVariant(QStringLiteral("online"));
    // A repeated status stops here, so discovery goes out once per change to online.
    if (online == online_) return;
    online_ = online;
    if (online) client_.emitVolatile(QStringLiteral("video:discover"));
    emit robotOnlineChanged(online);
    return;
  }
  if (isMediaEvent(event)) emit mediaEventReceived(event, message);
}

}  // namespace pelorin::hub
