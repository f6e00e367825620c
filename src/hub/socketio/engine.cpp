/*
 * Keeps one Engine.IO connection going over a replaceable transport: it tries the configured kinds
 * in order, takes its settings from the server's handshake, answers pings and can move from
 * polling to WebSocket while open. Packets given to send() wait in writeBuffer_ until flush()
 * finds the socket open, no switch in progress and the transport writable. close() ends the
 * connection silently after handing over what is waiting, while onClose() discards it and emits
 * closed(). Both leave the state Closed, from which open() can start again.
 */
#include "hub/socketio/engine.h"

#include "core/clock.h"
#include "core/logging.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pelorin::sio {

EngineSocket::EngineSocket(EngineOptions options, QObject* parent) : QObject(parent), options_(std::move(options)) {
  core::Clock& clock = options_.clock ? *options_.clock : core::SystemClock::instance();
  clock_ = &clock;
  pingTimer_ = clock.createTimer();
  // openTransport(0) indexes this list, so it must not be empty.
  if (options_.transports.isEmpty()) options_.transports = {TransportKind::WebSocket, TransportKind::Polling};
}

EngineSocket::~EngineSocket() {
  delete probe_;
  delete transport_;
}

QString EngineSocket::transportName() const {
  return transport_ ? transport_->name() : QString();
}

Transport* EngineSocket::createTransport(TransportKind kind) {
  TransportConfig cfg;
  cfg.endpoint = options_.url;
  QString path = options_.path.isEmpty() ? QStringLiteral("/socket.io/") : options_.path;
  if (!path.endsWith(QLatin1Char('/'))) path.append(QLatin1Char('/'));
  cfg.endpoint.setPath(path);
  cfg.endpoint.setQuery(QString());
  cfg.endpoint.setFragment(QString());
  if (cfg.endpoint.scheme() == QLatin1String("ws"))
    cfg.endpoint.setScheme(QStringLiteral("http"));
  else if (cfg.endpoint.scheme() == QLatin1String("wss"))
    cfg.endpoint.setScheme(QStringLiteral("https"));
  cfg.query = options_.query;
  cfg.headers = options_.extraHeaders;
  cfg.network = options_.network;
  cfg.maxIncoming = options_.maxIncomingPayload;
  if (kind == TransportKind::WebSocket) return new WebSocketTransport(std::move(cfg), this);
  return new PollingTransport(std::move(cfg), this);
}

void EngineSocket::open() {
  if (state_ != State::Closed) return;
  state_ = State::Opening;
  sid_.clear();
  writeBuffer_.clear();
  upgrading_ = false;
  openTransport(0);
}

void EngineSocket::openTransport(int index) {
  transportIndex_ = index;
  Transport* t = createTransport(options_.transports.at(index));
  setTransport(t);
  t->open();
}

void EngineSocket::setTransport(Transport* t) {
  if (transport_) {
    // Disconnecting first keeps the old transport's shutdown from reaching onTransportClosed().
    // Deletion is deferred because this can run inside a signal of that same transport.
    transport_->disconnect(this);
    transport_->shutdown();
    transport_->deleteLater();
  }
  transport_ = t;
  connect(t, &Transport::packetReceived, this, &EngineSocket::onPacket);
  connect(t, &Transport::drained, this, &EngineSocket::flush);
  connect(t, &Transport::closed, this, &EngineSocket::onTransportClosed);
}

void EngineSocket::onTransportClosed(const QString& reason) {
  // Fallback happens only before a handshake is accepted. With the default list, a WebSocket
  // failure at index 0 moves on to polling at index 1; a failure there ends the connection. A
  // malformed handshake goes straight to onClose() and tries no other transport.
  if (state_ == State::Opening && transportIndex_ + 1 < options_.transports.size()) {
    qCInfo(lcHub) << transport_->name() << "could not be opened; trying"
                  << (options_.transports.at(transportIndex_ + 1) == TransportKind::Polling ? "polling" : "websocket");
    openTransport(transportIndex_ + 1);
    return;
  }
  onClose(reason);
}

void EngineSocket::onPacket(const eio::Packet& p) {
  if (state_ == State::Closed) return;
  lastPacketMs_ = clock_->nowMs();
  switch (p.type) {
    case eio::PacketType::Open:
      if (state_ == State::Opening) onHandshake(p.data);
      break;
    case eio::PacketType::Ping:
      if (state_ != State::Open) break;
      resetPingTimer();
      send({eio::Packet::text(eio::PacketType::Pong)});
      break;
    case eio::PacketType::Message:
      if (state_ == State::Open) emit message(p.data, p.binary);
      break;
    case eio::PacketType::Close:
      onClose(QStringLiteral("transport close"));
      break;
    case eio::PacketType::Pong:
    case eio::PacketType::Upgrade:
    case eio::PacketType::Noop:
      break;
  }
}

void EngineSocket::onHandshake(const QByteArray& data) {
  QJsonParseError err;
  const QJsonObject o = QJsonDocument::fromJson(data, &err).object();
  const QString sid = o.value(QLatin1String("sid")).toString();
  if (err.error != QJsonParseError::NoError || sid.isEmpty()) {
    qCWarning(lcHub) << "malformed Engine.IO handshake: closing";
    onClose(QStringLiteral("parse error"));
    return;
  }
  sid_ = sid;
  upgrades_.clear();
  for (const auto& u : o.value(QLatin1String("upgrades")).toArray()) upgrades_.append(u.toString());
  // A missing, non-numeric, zero or negative value takes the fallback. The cap is applied before
  // the cast and keeps the sum of both ping times within int: at most 86400000 + 86400000 =
  // 172800000.
  auto positive = [&](const char* key, qint64 fallback, qint64 max) {
    const double v = o.value(QLatin1String(key)).toDouble(-1);
    return v > 0 ? qint64(qMin<double>(v, double(max))) : fallback;
  };
  pingInterval_ = int(positive("pingInterval", 25000, 24 * 3600 * 1000));
  pingTimeout_ = int(positive("pingTimeout", 20000, 24 * 3600 * 1000));
  maxPayload_ = positive("maxPayload", 1000000, qint64(1) << 40);
  transport_->setSid(sid_);
  // Must precede opened(), so that packets sent by a receiver of that signal can be written at
  // once. The receiver may also close or delete this socket, hence the check afterwards.
  state_ = State::Open;
  resetPingTimer();
  QPointer<EngineSocket> self(this);
  emit opened();
  if (!self || state_ != State::Open) return;
  flush();
  if (options_.upgrade && transport_->kind() == TransportKind::Polling &&
      upgrades_.contains(QLatin1String("websocket")) && options_.transports.contains(TransportKind::WebSocket))
    probe();
}

void EngineSocket::resetPingTimer() {
  // Only the handshake and pings restart this deadline; messages do not. With the fallback values
  // it is 25000 + 20000 = 45000 ms.
  pingTimer_->start(pingInterval_ + pingTimeout_, false, [this] { onPingTimeout(); });
}

void EngineSocket::onPingTimeout() {
  qCInfo(lcHub) << "no ping from the server within" << pingInterval_ + pingTimeout_ << "ms";
  const QString reason = QStringLiteral("ping timeout");
  // Late pings do not mean an unwritable connection (this process stalled, or the way back holds
  // the server's pings up): whatever must reach the server before the end still goes out.
  if (state_ != State::Open || upgrading_ || !transport_ || !transport_->isWritable()) {
    onClose(reason);
    return;
  }
  QPointer<EngineSocket> self(this);
  emit ending(reason);
  if (!self || state_ != State::Open) return;
  // close() is silent, so closed() is emitted here. A receiver of ending() that closed the socket
  // itself gets no closed().
  close();
  emit closed(reason);
}

// Tries a second transport on the same session while polling still carries the traffic: a "probe"
// ping goes out, the matching pong comes back, then polling is paused and replaced.
void EngineSocket::probe() {
  Transport* ws = createTransport(TransportKind::WebSocket);
  ws->setSid(sid_);
  probe_ = ws;
  connect(ws, &Transport::opened, this,
          [this, ws] { ws->send({eio::Packet::text(eio::PacketType::Ping, QByteArrayLiteral("probe"))}); });
  connect(ws, &Transport::packetReceived, this, [this, ws](const eio::Packet& p) {
    if (upgrading_ || p.type != eio::PacketType::Pong || p.data != "probe") {
      if (!upgrading_) {
        qCInfo(lcHub) << "websocket probe failed";
        dropProbe();
      }
      return;
    }
    // From here flush() holds packets back in writeBuffer_, so nothing new is written to the old
    // transport while it pauses.
    upgrading_ = true;
    connect(transport_, &Transport::paused, this, [this, ws] {
      if (state_ != State::Open || probe_ != ws) return;
      // The probe handlers must go before setTransport() adds the regular ones, and probe_ is
      // cleared so that a later dropProbe() cannot shut down the transport in use. The Upgrade
      // packet goes ahead of the buffered ones.
      ws->disconnect(this);
      probe_ = nullptr;
      ws->send({eio::Packet::text(eio::PacketType::Upgrade)});
      setTransport(ws);
      upgrading_ = false;
      qCDebug(lcHub) << "upgraded to websocket";
      QPointer<EngineSocket> self(this);
      emit upgraded(ws->name());
      if (self) flush();
    });
    transport_->pause();
  });
  connect(ws, &Transport::closed, this, [this] {
    qCInfo(lcHub) << "websocket probe failed";
    dropProbe();
  });
  ws->open();
}

void EngineSocket::dropProbe() {
  if (!probe_) return;
  probe_->disconnect(this);
  probe_->shutdown();
  probe_->deleteLater();
  probe_ = nullptr;
  upgrading_ = false;
}

void EngineSocket::send(const QList<eio::Packet>& packets) {
  if (state_ != State::Open && state_ != State::Opening) return;
  writeBuffer_.append(packets);
  flush();
}

void EngineSocket::flush() {
  if (state_ != State::Open || upgrading_ || !transport_ || !transport_->isWritable() || writeBuffer_.isEmpty()) return;
  if (transport_->kind() == TransportKind::WebSocket) {
    // Emptied before sending, so a flush() triggered from within send() cannot write the same
    // packets twice.
    const QList<eio::Packet> out = std::exchange(writeBuffer_, {});
    transport_->send(out);
    return;
  }
  // A polling payload stays within the server's maxPayload.
  qsizetype size = 0;
  // The first packet is taken whatever its size, or an oversized one would block the queue for
  // good. With maxPayload_ 10 and encoded sizes 4, 5 and 3, the first two fill 4 + 1 + 5 = 10
  // bytes, separator included; the third would make 14 and waits for the next flush().
  qsizetype count = 0;
  for (const auto& p : writeBuffer_) {
    const qsizetype s = eio::encodedPayloadSize(p) + (count > 0 ? 1 : 0);
    if (count > 0 && size + s > maxPayload_) break;
    size += s;
    ++count;
  }
  const QList<eio::Packet> out = writeBuffer_.first(count);
  writeBuffer_.remove(0, count);
  transport_->send(out);
}

void EngineSocket::close(const QList<eio::Packet>& final) {
  if (state_ == State::Closed) return;
  pingTimer_->stop();
  dropProbe();
  if (transport_) {
    transport_->disconnect(this);
    if (state_ == State::Open) {
      transport_->close(std::exchange(writeBuffer_, {}), final);
    } else {
      transport_->shutdown();
    }
    transport_->deleteLater();
    transport_ = nullptr;
  }
  writeBuffer_.clear();
  state_ = State::Closed;
}

void EngineSocket::onClose(const QString& reason) {
  if (state_ == State::Closed) return;
  pingTimer_->stop();
  dropProbe();
  if (transport_) {
    transport_->disconnect(this);
    transport_->shutdown();
    transport_->deleteLater();
    transport_ = nullptr;
  }
  writeBuffer_.clear();
  // Set before closed() is emitted, so that a receiver can call open() straight away.
  state_ = State::Closed;
  emit closed(reason);
}

}  // namespace pelorin::sio
