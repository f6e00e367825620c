#pragma once

#include "hub/socketio/engineio_parser.h"
#include "hub/socketio/transport.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

namespace pelorin::core {
class Clock;
class Timer;
}  // namespace pelorin::core

namespace pelorin::sio {

struct EngineOptions {
  QUrl url;  // server origin: http(s)://host:port
  QString path = QStringLiteral("/socket.io/");
  QUrlQuery query;
  QList<TransportKind> transports{TransportKind::WebSocket, TransportKind::Polling};
  bool upgrade = true;  // probe WebSocket when opened on polling
  QList<QPair<QByteArray, QByteArray>> extraHeaders;
  QNetworkAccessManager* network = nullptr;  // required for polling
  core::Clock* clock = nullptr;              // the heartbeat's time; the system clock when null
  qint64 maxIncomingPayload = 100 * 1024 * 1024;
};

// Engine.IO 4 client socket: handshake, transport fallback and upgrade, heartbeat, write buffer.
class EngineSocket : public QObject {
  Q_OBJECT
 public:
  enum class State { Closed, Opening, Open, Closing };

  explicit EngineSocket(EngineOptions options, QObject* parent = nullptr);
  ~EngineSocket() override;

  void open();
  // Closes without emitting closed(). When open, what is waiting to be written goes out first,
  // then `final` (see Transport::close).
  void close(const QList<eio::Packet>& final = {});
  void send(const QList<eio::Packet>& packets);

  State state() const { return state_; }
  QString sid() const { return sid_; }
  QString transportName() const;
  qint64 maxPayload() const { return maxPayload_; }
  // The clock's time of the last packet from the server (pings included), or -1 before the first.
  qint64 lastPacketMs() const { return lastPacketMs_; }
  int pingInterval() const { return pingInterval_; }
  int pingTimeout() const { return pingTimeout_; }

 signals:
  void opened();
  void message(const QByteArray& data, bool binary);
  void upgraded(const QString& transport);
  // The connection ended (or could not be opened, when emitted before opened()).
  void closed(const QString& reason);
  // This side is about to end an open connection on its own (the server's pings stopped coming)
  // while the transport still takes writes: what a receiver sends now goes out before the close.
  // A receiver may close the socket itself; otherwise it closes in an orderly way (what is waiting
  // is written first) and closed(`reason`) follows.
  void ending(const QString& reason);

 private:
  Transport* createTransport(TransportKind kind);
  void openTransport(int index);
  void setTransport(Transport* t);
  void onPacket(const eio::Packet& p);
  void onHandshake(const QByteArray& data);
  void onTransportClosed(const QString& reason);
  void onClose(const QString& reason);
  void flush();
  void probe();
  void dropProbe();
  void resetPingTimer();
  void onPingTimeout();

  EngineOptions options_;
  State state_ = State::Closed;
  QPointer<Transport> transport_;
  QPointer<Transport> probe_;
  int transportIndex_ = 0;
  bool upgrading_ = false;
  QString sid_;
  QStringList upgrades_;
  int pingInterval_ = 25000;
  int pingTimeout_ = 20000;
  qint64 maxPayload_ = 1000000;
  core::Clock* clock_ = nullptr;
  qint64 lastPacketMs_ = -1;
  QList<eio::Packet> writeBuffer_;
  std::unique_ptr<core::Timer> pingTimer_;
};

}  // namespace pelorin::sio
