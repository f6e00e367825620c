/*
 * Runs a Socket.IO connection for one namespace on top of an EngineSocket, with automatic
 * reconnection. Incoming frames pass from onEngineMessage() through the optional coalescer and the
 * decoding pipeline to onPacket(), which drives the connection state and hands events to handlers;
 * outgoing events and acknowledgements go through sendPacket(). An orderly teardown reads the
 * state to decide on the namespace DISCONNECT, so it has to run before the state changes. Signals
 * and handlers may delete the client or reconnect it, so code that goes on after one checks again
 * first.
 */
#include "hub/socketio/client.h"

#include "core/clock.h"
#include "core/logging.h"
#include "hub/socketio/linger.h"

#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QRandomGenerator>
#include <cmath>

namespace pelorin::sio {

Client::Client(ClientOptions options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      pipeline_(options_.decoding, [this](Packet&& p) { onPacket(std::move(p)); }) {
  if (options_.networkAccessManager) {
    network_ = options_.networkAccessManager;
  } else {
    network_ = new QNetworkAccessManager(this);
    ownsNetwork_ = true;
    if (options_.cookieJar) {
      // The jar stays shared: the manager must not take it over.
      QObject* owner = options_.cookieJar->parent();
      network_->setCookieJar(options_.cookieJar);
      options_.cookieJar->setParent(owner);
    }
  }
  // onPacket() compares namespaces exactly, so an empty one has to become "/" here or the server's
  // packets would be ignored.
  if (options_.nsp.isEmpty()) options_.nsp = QStringLiteral("/");
  core::Clock& clock = options_.clock ? *options_.clock : core::SystemClock::instance();
  if (!options_.decoding.coalesce.isEmpty() && options_.decoding.coalesceMs > 0)
    coalescer_ =
        std::make_unique<EventCoalescer>(options_.decoding.coalesce, options_.decoding.coalesceMs, clock,
                                         [this](const QByteArray& data, bool binary) { pipeline_.add(data, binary); });
  connectTimer_ = clock.createTimer();
  reconnectTimer_ = clock.createTimer();
}

Client::~Client() {
  // Runs while state_ still holds its last value, so a connected client says DISCONNECT.
  teardownEngine(true);
  // The last polling requests of the closing connection still need the manager.
  if (ownsNetwork_ && Linger::busy(network_)) Linger::adopt(network_);
}

void Client::onConnectTimeout() {
  qCInfo(lcHub) << "connection attempt timed out after" << options_.timeout << "ms";
  teardownEngine();
  onOpenFailed(QStringLiteral("timeout"));
}

void Client::onReconnectTimer() {
  // Counted before the attempt opens, so a failure sees the new count in scheduleReconnect() and
  // waits longer the next time.
  ++attempts_;
  state_ = State::Connecting;
  QPointer<Client> self(this);
  emit reconnectAttempt(attempts_);
  if (self && state_ == State::Connecting) openEngine();
}

QString Client::transportName() const {
  return engine_ ? engine_->transportName() : QString();
}

// Doubles the base delay per attempt, shifts it by a random share and caps it last, so the jitter
// cannot exceed the maximum. With a base of 1000, a factor of 0.5 and attempt 1, ms is 2000:
// random 0.25 gives a deviation of 250 and the even digit 2, so 1750; random 0.75 gives 750 and
// the odd digit 7, so 2750.
int Client::backoffDelay(const ClientOptions& o, int attempt, double random) {
  double ms = double(o.reconnectionDelay) * std::pow(2.0, double(qMin(attempt, 62)));
  if (o.randomizationFactor > 0) {
    const double deviation = std::floor(random * o.randomizationFactor * ms);
    ms = (int(std::floor(random * 10)) & 1) == 0 ? ms - deviation : ms + deviation;
  }
  return int(qBound(0.0, qMin(ms, double(o.reconnectionDelayMax)), double(INT_MAX)));
}

// Also cuts short a waiting reconnection and starts again with a fresh attempt count. The send
// buffer is left alone, so events emitted while offline go out once connected.
void Client::connectToServer() {
  if (state_ == State::Connected || state_ == State::Connecting) return;
  reconnectTimer_->stop();
  reconnecting_ = false;
  attempts_ = 0;
  state_ = State::Connecting;
  openEngine();
}

void Client::openEngine() {
  teardownEngine();
  // Frames and early events of the previous engine must not reach the new connection.
  resetDecoding();
  receiveBuffer_.clear();
  EngineOptions eo;
  eo.url = options_.url;
  eo.path = options_.path;
  eo.query = options_.query;
  eo.transports = options_.transports;
  eo.upgrade = options_.upgrade;
  eo.extraHeaders = options_.extraHeaders;
  eo.network = network_;
  eo.clock = options_.clock;
  eo.maxIncomingPayload = options_.maxIncomingPayload;
  engine_ = new EngineSocket(std::move(eo), this);
  connect(engine_, &EngineSocket::opened, this, &Client::onEngineOpen);
  connect(engine_, &EngineSocket::message, this, &Client::onEngineMessage);
  connect(engine_, &EngineSocket::closed, this, &Client::onEngineClosed);
  connect(engine_, &EngineSocket::ending, this, &Client::onEngineEnding);
  connect(engine_, &EngineSocket::upgraded, this, &Client::transportChanged);
  // The limit covers the transport and the namespace handshake together: the timer runs on after
  // the engine opens, until CONNECT or a failure stops it.
  if (options_.timeout > 0) connectTimer_->start(options_.timeout, false, [this] { onConnectTimeout(); });
  engine_->open();
}

void Client::teardownEngine(bool orderly) {
  if (!engine_) return;
  EngineSocket* e = engine_;
  // Forgotten and disconnected before close(), so nothing the closing engine emits comes back into
  // this client. Deletion is deferred because a call may come from within one of the engine's own
  // signals.
  engine_ = nullptr;
  e->disconnect(this);
  QList<eio::Packet> final;
  if (orderly && state_ == State::Connected)
    final.append(eio::Packet::text(eio::PacketType::Message, encodeDisconnect(options_.nsp).text));
  e->close(final);
  e->deleteLater();
}

void Client::onEngineOpen() {
  QPointer<Client> self(this);
  emit transportChanged(engine_->transportName());
  // A listener may have disconnected the client, which clears engine_.
  if (!self || !engine_) return;
  sendPacket(encodeConnect(options_.nsp, options_.auth));
}

void Client::onEngineMessage(const QByteArray& data, bool binary) {
  // Delivered to onPacket in order; a long one after a parse on a worker.
  if (coalescer_)
    coalescer_->add(data, binary);
  else
    pipeline_.add(data, binary);
}

void Client::resetDecoding() {
  if (coalescer_) coalescer_->reset();
  pipeline_.reset();
}

void Client::onPacket(Packet&& p) {
  if (p.nsp != options_.nsp) return;
  switch (p.type) {
    case PacketType::Connect: {
      if (state_ != State::Connecting) return;
      const QString sid = p.data.toObject().value(QLatin1String("sid")).toString();
      // The connect timer keeps running here, so with a timeout set the attempt still ends if no
      // valid CONNECT follows.
      if (sid.isEmpty()) {
        qCWarning(lcHub) << "CONNECT packet without a session id: ignored";
        return;
      }
      connectTimer_->stop();
      id_ = sid;
      state_ = State::Connected;
      const int attempts = attempts_;
      const bool wasReconnecting = reconnecting_;
      attempts_ = 0;
      reconnecting_ = false;
      QPointer<Client> self(this);
      if (wasReconnecting) emit reconnected(attempts);
      if (!self) return;
      // Taken out of the member first, since a handler may disconnect and clear the buffer during
      // the loop; the check before each event then stops the delivery.
      const QList<Packet> received = std::exchange(receiveBuffer_, {});
      for (const auto& e : received) {
        if (!self || state_ != State::Connected) return;
        dispatchEvent(e);
      }
      if (!self || state_ != State::Connected) return;
      const QList<Buffered> buffered = std::exchange(sendBuffer_, {});
      for (const auto& b : buffered) {
        // A packet refused for its size will get no answer, so its callback is removed.
        // connected() comes after the flush, so what its listeners emit follows the buffered
        // events.
        if (!sendPacket(b.packet) && b.ackId >= 0) acks_.remove(b.ackId);
      }
      emit connected();
      return;
    }
    case PacketType::ConnectError: {
      if (state_ != State::Connecting) return;
      const QString message =
          p.data.isString() ? p.data.toString() : p.data.toObject().value(QLatin1String("message")).toString();
      const QJsonValue data = p.data.isObject() ? p.data.toObject().value(QLatin1String("data")) : QJsonValue();
      qCInfo(lcHub).noquote() << "namespace connection refused:" << message;
      // As the reference client: a refusal by the server is not retried automatically.
      connectTimer_->stop();
      teardownEngine();
      // Set before the signal, so a listener may call connectToServer() straight away.
      state_ = State::Disconnected;
      reconnecting_ = false;
      attempts_ = 0;
      emit connectError(message, data);
      return;
    }
    // A disconnect by the server schedules no reconnection; the owner has to call
    // connectToServer(). Events still in the send buffer wait for that.
    case PacketType::Disconnect: {
      if (state_ != State::Connected) return;
      teardownEngine();
      state_ = State::Disconnected;
      id_.clear();
      dropSentAcks();
      emit disconnected(QStringLiteral("io server disconnect"));
      return;
    }
    case PacketType::Event:
    case PacketType::BinaryEvent:
      if (state_ == State::Connecting) {
        // Events may overtake the namespace CONNECT; up to 1000 are held and delivered in order
        // once it arrives.
        if (receiveBuffer_.size() < 1000)
          receiveBuffer_.append(std::move(p));
        else
          qCWarning(lcHub) << "too many events before the namespace CONNECT: dropped";
        return;
      }
      if (state_ == State::Connected) dispatchEvent(p);
      return;
    case PacketType::Ack:
    case PacketType::BinaryAck: {
      const auto it = acks_.find(p.id);
      if (it == acks_.end()) {
        qCDebug(lcHub) << "acknowledgement with unknown id" << p.id;
        return;
      }
      const Ack cb = it.value();
      // Removed before the call, so a repeated acknowledgement finds nothing and the callback is
      // free to emit again.
      acks_.erase(it);
      if (cb) cb(p.args);
      return;
    }
  }
}

void Client::dispatchEvent(const Packet& p) {
  Ack ack;
  QPointer<Client> self(this);
  if (p.id >= 0) {
    // The flag is shared by all copies of the callback, so a handler that answers twice sends one
    // acknowledgement.
    auto sent = std::make_shared<bool>(false);
    const qint64 id = p.id;
    ack = [self, sent, id](const QVariantList& args) {
      if (*sent || !self) return;
      *sent = true;
      self->sendAck(id, args);
    };
  }
  const auto it = handlers_.constFind(p.event);
  if (it != handlers_.constEnd()) {
    // A copy, because the handler may call on() or off() for its own event while it runs.
    const Handler h = it.value();
    h(p.args, ack);
  }
  if (self) emit eventReceived(p.event, p.args);
}

void Client::onEngineEnding(const QString& reason) {
  // Before the namespace is up there is nothing of the owner's to deliver: the engine closes.
  if (state_ != State::Connected) return;
  QPointer<Client> self(this);
  // Emitted while the client is still connected, so the owner can send last events; they go out
  // ahead of the DISCONNECT.
  emit connectionEnding(reason);
  if (!self || state_ != State::Connected || !engine_) return;
  // What was emitted, then the namespace DISCONNECT, then the close (lingering, see Linger).
  teardownEngine(true);
  resetDecoding();
  onConnectionLost(reason);
}

void Client::onEngineClosed(const QString& reason) {
  if (engine_) {
    engine_->disconnect(this);
    engine_->deleteLater();
    engine_ = nullptr;
  }
  // The engine ended by itself. While connecting this counts as a failed attempt; while connected
  // it is a loss, and retries start from zero.
  resetDecoding();
  if (state_ == State::Connecting) {
    connectTimer_->stop();
    onOpenFailed(reason);
  } else if (state_ == State::Connected) {
    onConnectionLost(reason);
  }
}

void Client::onOpenFailed(const QString& message, const QJsonValue& data) {
  state_ = State::Disconnected;
  QPointer<Client> self(this);
  emit connectError(message, data);
  // A listener that called connectToServer() has already started a new attempt, and a scheduled
  // retry would interfere with it. attempts_ is kept, so the delays grow from failure to failure.
  if (!self || state_ != State::Disconnected) return;
  if (options_.reconnection) scheduleReconnect();
}

void Client::onConnectionLost(const QString& reason) {
  state_ = State::Disconnected;
  dropSentAcks();
  id_.clear();
  QPointer<Client> self(this);
  emit disconnected(reason);
  if (!self || state_ != State::Disconnected) return;
  if (options_.reconnection) {
    attempts_ = 0;
    scheduleReconnect();
  }
}

// Counts as a lost connection, unlike disconnectFromServer(): unsent events stay buffered and
// reconnection follows when it is enabled.
void Client::abandonConnection(const QString& reason) {
  if (state_ != State::Connected) return;
  // A server that seems to have stopped answering may only be slow (or this process stalled):
  // what was emitted still goes out if the transport takes it, in the orderly close, which
  // lingers on its own; this client waits for nothing.
  teardownEngine(true);
  resetDecoding();
  onConnectionLost(reason);
}

qint64 Client::lastReceivedMs() const {
  return engine_ && state_ == State::Connected ? engine_->lastPacketMs() : -1;
}

void Client::scheduleReconnect() {
  // With a limit of 3, the delays are computed for attempts 0, 1 and 2; the failure of the third
  // retry finds attempts_ at 3 and gives up. keepReconnecting_ lifts the limit.
  if (attempts_ >= options_.reconnectionAttempts && !keepReconnecting_) {
    qCInfo(lcHub) << "giving up after" << attempts_ << "reconnection attempts";
    attempts_ = 0;
    reconnecting_ = false;
    state_ = State::Disconnected;
    emit reconnectFailed();
    return;
  }
  reconnecting_ = true;
  state_ = State::WaitingToReconnect;
  const int delay = backoffDelay(options_, attempts_, QRandomGenerator::global()->generateDouble());
  qCDebug(lcHub) << "reconnecting in" << delay << "ms";
  reconnectTimer_->start(delay, false, [this] { onReconnectTimer(); });
}

void Client::disconnectFromServer() {
  reconnectTimer_->stop();
  connectTimer_->stop();
  const bool wasConnected = state_ == State::Connected;
  teardownEngine(true);
  state_ = State::Disconnected;
  reconnecting_ = false;
  attempts_ = 0;
  // Pending callbacks are dropped without being called, and events not yet sent are lost.
  acks_.clear();
  sendBuffer_.clear();
  receiveBuffer_.clear();
  id_.clear();
  if (wasConnected) emit disconnected(QStringLiteral("io client disconnect"));
}

bool Client::sendPacket(const EncodedPacket& packet) {
  if (!engine_) return false;
  const qint64 limit = engine_->maxPayload();
  // The extra byte is the Engine.IO packet type: with a limit of 100, a text of 99 bytes passes
  // and one of 100 is refused. One oversized attachment drops the whole packet, as the text
  // announces its attachments and the server would wait for them.
  bool tooLarge = packet.text.size() + 1 > limit;
  for (const auto& a : packet.attachments) tooLarge = tooLarge || a.size() + 1 > limit;
  if (tooLarge) {
    qCWarning(lcHub) << "dropped an outgoing packet larger than the server's maxPayload of" << limit << "bytes";
    return false;
  }
  QList<eio::Packet> frames;
  frames.reserve(1 + packet.attachments.size());
  frames.append(eio::Packet::text(eio::PacketType::Message, packet.text));
  for (const auto& a : packet.attachments) frames.append(eio::Packet::bytes(a));
  engine_->send(frames);
  return true;
}

void Client::sendAck(qint64 id, const QVariantList& args) {
  if (state_ != State::Connected) return;
  sendPacket(encodeAck(options_.nsp, id, args));
}

bool Client::emitEvent(const QString& event, const QVariantList& args, Ack ack) {
  const qint64 id = ack ? nextAckId_++ : -1;
  EncodedPacket packet = encodeEvent(options_.nsp, event, args, id);
  if (state_ != State::Connected) {
    if (ack) acks_.insert(id, std::move(ack));
    sendBuffer_.append({std::move(packet), id});
    // True means accepted, not sent: the size is checked only when the buffer is flushed.
    return true;
  }
  if (!sendPacket(packet)) return false;
  // Registered only after the packet was taken, so a refused one leaves no callback behind.
  if (ack) acks_.insert(id, std::move(ack));
  return true;
}

bool Client::emitVolatile(const QString& event, const QVariantList& args) {
  if (state_ != State::Connected) return false;
  return sendPacket(encodeEvent(options_.nsp, event, args));
}

void Client::dropSentAcks() {
  // Acknowledgements of packets that went out are lost with the connection; those of packets
  // still in the send buffer stay.
  QHash<qint64, Ack> keep;
  for (const auto& b : sendBuffer_) {
    if (b.ackId >= 0 && acks_.contains(b.ackId)) keep.insert(b.ackId, acks_.value(b.ackId));
  }
  acks_ = std::move(keep);
}

void Client::on(const QString& event, Handler handler) {
  // One handler per event: a second registration replaces the first.
  handlers_.insert(event, std::move(handler));
}

void Client::off(const QString& event) {
  // eventReceived() still reports the event afterwards.
  handlers_.remove(event);
}

}  // namespace pelorin::sio
