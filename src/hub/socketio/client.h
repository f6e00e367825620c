#pragma once

#include "hub/socketio/engine.h"
#include "hub/socketio/eventcoalescer.h"
#include "hub/socketio/packetpipeline.h"
#include "hub/socketio/socketio_parser.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkCookieJar;

namespace pelorin::core {
class Clock;
class Timer;
}  // namespace pelorin::core

namespace pelorin::sio {

struct ClientOptions {
  QUrl url;  // http(s):// or ws(s):// origin of the server
  QString path = QStringLiteral("/socket.io/");
  QString nsp = QStringLiteral("/");
  QJsonObject auth;  // sent with the namespace CONNECT packet
  QUrlQuery query;   // extra query items of the Engine.IO requests
  QList<QPair<QByteArray, QByteArray>> extraHeaders;
  QList<TransportKind> transports{TransportKind::WebSocket, TransportKind::Polling};
  bool upgrade = true;

  // Long packets parsed on a worker, newest-only events, size caps per event (PacketPipeline).
  DecodeOptions decoding;

  // Cookies for polling requests (and the WebSocket handshake): a caller's network access
  // manager, or a caller's cookie jar on a private manager. With neither, a private jar is used.
  // A caller's manager must outlive the client's closing requests (Linger::drain at exit).
  QNetworkAccessManager* networkAccessManager = nullptr;
  QNetworkCookieJar* cookieJar = nullptr;

  // Time of the connection timeout, the reconnection back-off and the heartbeat; the system
  // clock when null. Must outlive the client.
  core::Clock* clock = nullptr;

  int timeout = 10000;  // ms from opening to the namespace CONNECT
  bool reconnection = true;
  int reconnectionAttempts = 5;
  int reconnectionDelay = 1000;                   // ms, doubled per attempt
  int reconnectionDelayMax = 5000;                // ms
  double randomizationFactor = 0.5;               // spread of each delay, 0..1
  qint64 maxIncomingPayload = 100 * 1024 * 1024;  // largest frame or polling response accepted
};

// A Socket.IO 5 client bound to one namespace: the manager's connection handling (timeout,
// reconnection with back-off) and the namespace socket (events, acknowledgements, send buffer).
//
// Emits issued while not connected are buffered and sent after the next connect, as the reference
// client does; emitVolatile() drops them instead. Events the server sends before its CONNECT
// answer (some servers emit from their connect handler) are delivered right after it, before
// connected(), again as the reference client does. Everything runs on the owning thread's event loop.
class Client : public QObject {
  Q_OBJECT
 public:
  using Ack = std::function<void(const QVariantList& args)>;
  // `ack` is empty unless the server asked for an acknowledgement.
  using Handler = std::function<void(const QVariantList& args, const Ack& ack)>;

  enum class State { Disconnected, Connecting, Connected, WaitingToReconnect };
  Q_ENUM(State)

  explicit Client(ClientOptions options, QObject* parent = nullptr);
  ~Client() override;

  void connectToServer();
  // Leaves the namespace, closes the connection and stops reconnecting. What was emitted before
  // reaches the server ahead of the close, on either transport, even when the client is destroyed
  // right after: the closing connection lingers on the event loop for at most Linger::kMaxMs.
  // Destroying a connected client does the same.
  void disconnectFromServer();

  // Keeps reconnecting past `reconnectionAttempts` while on (delays still capped at
  // `reconnectionDelayMax`): for a connection that must come back to deliver something. Read each
  // time a reconnection is scheduled.
  void setKeepReconnecting(bool keep) { keepReconnecting_ = keep; }
  bool keepsReconnecting() const { return keepReconnecting_; }
  // Gives up the current connection at once (the server has stopped answering): what was emitted
  // still goes out if the transport takes it (the orderly close, lingering on its own), then
  // disconnected(`reason`) and reconnection as after any lost connection.
  void abandonConnection(const QString& reason);
  // The clock's time of the last packet the server sent on the current connection (its pings
  // included), or -1 when there is no connection or nothing arrived yet.
  qint64 lastReceivedMs() const;

  // Emits an event. With `ack`, the server's acknowledgement calls it (once, unless the connection
  // ends first). Binary data (QByteArray) anywhere in `args` travels as an attachment.
  // Returns false when the packet was dropped (too large for the server's maxPayload).
  bool emitEvent(const QString& event, const QVariantList& args = {}, Ack ack = {});
  // Like emitEvent, but dropped unless connected.
  bool emitVolatile(const QString& event, const QVariantList& args = {});

  void on(const QString& event, Handler handler);
  void off(const QString& event);

  State state() const { return state_; }
  bool isConnected() const { return state_ == State::Connected; }
  bool isActive() const { return state_ != State::Disconnected; }
  QString id() const { return id_; }
  QString transportName() const;
  const ClientOptions& options() const { return options_; }
  QNetworkAccessManager* networkAccessManager() const { return network_; }

  // Next delay of the back-off for the given (0-based) attempt and random value in [0,1).
  static int backoffDelay(const ClientOptions& o, int attempt, double random);

 signals:
  void connected();
  void connectError(const QString& message, const QJsonValue& data);
  void disconnected(const QString& reason);
  // The client is about to end a connection on its own (the server's pings stopped coming) while
  // it can still write to it: what is emitted now goes out before the namespace DISCONNECT and
  // the close; disconnected(`reason`) and reconnection follow as after any lost connection.
  void connectionEnding(const QString& reason);
  void reconnectAttempt(int attempt);
  void reconnected(int attempts);
  void reconnectFailed();
  void transportChanged(const QString& name);
  // Every event from the server, after its handler (if any) ran.
  void eventReceived(const QString& event, const QVariantList& args);

 private:
  void openEngine();
  // Orderly: what is waiting goes out, then the namespace DISCONNECT when connected.
  void teardownEngine(bool orderly = false);
  void onEngineOpen();
  void onEngineMessage(const QByteArray& data, bool binary);
  void onEngineClosed(const QString& reason);
  void onEngineEnding(const QString& reason);
  void onPacket(Packet&& p);
  void dispatchEvent(const Packet& p);
  // A new connection for the decoding: the pipeline's and the coalescer's.
  void resetDecoding();
  void onOpenFailed(const QString& message, const QJsonValue& data = {});
  void onConnectionLost(const QString& reason);
  void scheduleReconnect();
  void onConnectTimeout();
  void onReconnectTimer();
  bool sendPacket(const EncodedPacket& packet);
  void sendAck(qint64 id, const QVariantList& args);

  ClientOptions options_;
  QNetworkAccessManager* network_ = nullptr;
  QPointer<EngineSocket> engine_;
  PacketPipeline pipeline_;
  std::unique_ptr<EventCoalescer> coalescer_;  // in front of the pipeline, when events are coalesced
  State state_ = State::Disconnected;
  QString id_;
  int attempts_ = 0;
  bool reconnecting_ = false;
  bool keepReconnecting_ = false;
  bool ownsNetwork_ = false;
  std::unique_ptr<core::Timer> connectTimer_;
  std::unique_ptr<core::Timer> reconnectTimer_;
  qint64 nextAckId_ = 0;
  QHash<qint64, Ack> acks_;
  struct Buffered {
    EncodedPacket packet;
    qint64 ackId = -1;
  };
  void dropSentAcks();

  QList<Buffered> sendBuffer_;
  QList<Packet> receiveBuffer_;  // events that came before the namespace CONNECT
  QHash<QString, Handler> handlers_;
};

}  // namespace pelorin::sio
