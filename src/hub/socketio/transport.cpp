#include "hub/socketio/transport.h"

#include "core/logging.h"
#include "hub/socketio/linger.h"

#include <QAbstractSocket>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QWebSocket>
#include <functional>
#include <memory>

namespace pelorin::sio {

QUrl Transport::requestUrl(bool websocket) const {
  QUrl url = config_.endpoint;
  if (websocket) url.setScheme(url.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
  QUrlQuery q = config_.query;
  q.addQueryItem(QStringLiteral("EIO"), QStringLiteral("4"));
  q.addQueryItem(QStringLiteral("transport"), websocket ? QStringLiteral("websocket") : QStringLiteral("polling"));
  if (!sid_.isEmpty()) q.addQueryItem(QStringLiteral("sid"), sid_);
  url.setQuery(q);
  return url;
}

void Transport::finish(const QString& reason) {
  if (closed_) return;
  shutdown();
  closed_ = true;
  emit closed(reason);
}

// ---------------------------------------------------------------- WebSocket

void WebSocketTransport::writeFrame(QWebSocket* ws, const eio::Packet& p) {
  if (p.binary)
    ws->sendBinaryMessage(p.data);
  else
    ws->sendTextMessage(QString::fromUtf8(eio::encodeTextFrame(p)));
}

WebSocketTransport::~WebSocketTransport() {
  if (ws_) {
    ws_->disconnect(this);
    ws_->abort();
  }
}

void WebSocketTransport::open() {
  QNetworkRequest req(requestUrl(true));
  for (const auto& [name, value] : config_.headers) req.setRawHeader(name, value);
  if (config_.network && config_.network->cookieJar()) {
    const auto cookies = config_.network->cookieJar()->cookiesForUrl(config_.endpoint);
    if (!cookies.isEmpty()) {
      QByteArray header;
      for (const auto& c : cookies) {
        if (!header.isEmpty()) header.append("; ");
        header.append(c.toRawForm(QNetworkCookie::NameAndValueOnly));
      }
      req.setRawHeader("Cookie", header);
    }
  }
  ws_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
  if (config_.maxIncoming > 0) {
    ws_->setMaxAllowedIncomingMessageSize(quint64(config_.maxIncoming));
    ws_->setMaxAllowedIncomingFrameSize(quint64(config_.maxIncoming));
  }
  connect(ws_, &QWebSocket::connected, this, [this] {
    open_ = true;
    // Small frames go out at once: no Nagle delay on the request/answer pattern, and the
    // socket is flushed after each send instead of on the next event loop pass.
    tcp_ = ws_->findChild<QAbstractSocket*>();
    if (tcp_) tcp_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    emit opened();
  });
  connect(ws_, &QWebSocket::textMessageReceived, this, &WebSocketTransport::onText);
  connect(ws_, &QWebSocket::binaryMessageReceived, this, &WebSocketTransport::onBinary);
  connect(ws_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this](QAbstractSocket::SocketError) {
    if (!closed_) qCInfo(lcHub) << "websocket error:" << ws_->errorString();
    finish(QStringLiteral("transport error"));
  });
  connect(ws_, &QWebSocket::disconnected, this, [this] {
    if (!closed_ && ws_->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
      qCWarning(lcHub) << "websocket closed: incoming message larger than" << config_.maxIncoming << "bytes";
    finish(open_ ? QStringLiteral("transport close") : QStringLiteral("transport error"));
  });
  ws_->open(req);
}

void WebSocketTransport::onText(const QString& text) {
  if (closed_) return;
  auto packet = eio::decodeTextFrame(text.toUtf8());
  if (!packet) {
    qCWarning(lcHub) << "dropped malformed Engine.IO frame of" << text.size() << "characters";
    return;
  }
  emit packetReceived(*packet);
}

void WebSocketTransport::onBinary(const QByteArray& bytes) {
  if (closed_) return;
  emit packetReceived(eio::Packet::bytes(bytes));
}

void WebSocketTransport::send(const QList<eio::Packet>& packets) {
  if (!isWritable()) return;
  for (const auto& p : packets) writeFrame(ws_, p);
  // Into the kernel now, not on the next event loop pass: a robot command must not wait for
  // whatever the caller does next on this thread (a settings save that syncs to disk, say).
  if (tcp_) tcp_->flush();
  emit drained();
}

bool WebSocketTransport::isWritable() const {
  return !closed_ && open_ && ws_;
}

void WebSocketTransport::close(const QList<eio::Packet>& last, const QList<eio::Packet>& final) {
  if (!isWritable()) {
    shutdown();
    closed_ = true;
    return;
  }
  send(last);
  // The socket outlives this transport until the server answers the close frame, so that what
  // was queued is written even when the client is destroyed right after.
  QWebSocket* ws = std::exchange(ws_, nullptr);
  ws->disconnect(this);
  open_ = false;
  closed_ = true;
  Linger::adopt(ws);
  QObject::connect(ws, &QWebSocket::disconnected, ws, [ws] { Linger::release(ws); });
  // The answer to a WebSocket ping means the server has read everything sent before it; only
  // then do `final` (the namespace DISCONNECT) and the close frame follow. Without an answer
  // they go anyway, shortly before the linger ends.
  auto finished = std::make_shared<bool>(false);
  auto finishClose = [ws, final, finished] {
    if (std::exchange(*finished, true)) return;
    for (const auto& p : final) writeFrame(ws, p);
    ws->close();
  };
  QObject::connect(ws, &QWebSocket::pong, ws, finishClose);
  QTimer::singleShot(Linger::kMaxMs * 4 / 5, ws, finishClose);
  ws->ping();
}

void WebSocketTransport::shutdown() {
  if (!ws_) return;
  ws_->disconnect(this);
  // Possibly inside one of the socket's own signals: let it unwind first.
  QWebSocket* ws = ws_;
  QMetaObject::invokeMethod(
      ws,
      [ws] {
        if (ws->state() == QAbstractSocket::ConnectedState)
          ws->close();
        else
          ws->abort();
      },
      Qt::QueuedConnection);
  open_ = false;
}

// ---------------------------------------------------------------- long-polling

PollingTransport::~PollingTransport() {
  if (get_) {
    get_->disconnect(this);
    get_->abort();
  }
  if (post_) post_->disconnect(this);
}

QNetworkRequest PollingTransport::makeRequest(bool post) {
  QUrl url = requestUrl(false);
  QUrlQuery q(url);
  q.addQueryItem(QStringLiteral("t"), QString::number(QDateTime::currentMSecsSinceEpoch(), 36) + QLatin1Char('.') +
                                          QString::number(++counter_, 36));
  url.setQuery(q);
  QNetworkRequest req(url);
  for (const auto& [name, value] : config_.headers) req.setRawHeader(name, value);
  req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Automatic);
  req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Automatic);
  if (post) req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain;charset=UTF-8"));
  return req;
}

QNetworkReply* PollingTransport::request(const QByteArray& body, bool post) {
  const QNetworkRequest req = makeRequest(post);
  QNetworkReply* reply = post ? config_.network->post(req, body) : config_.network->get(req);
  connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
  return reply;
}

void PollingTransport::watchSize(QNetworkReply* reply) {
  if (config_.maxIncoming <= 0) return;
  connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64) {
    if (received > config_.maxIncoming && !closed_) {
      qCWarning(lcHub) << "polling response larger than" << config_.maxIncoming << "bytes: closing";
      reply->disconnect(this);
      QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
      finish(QStringLiteral("transport error"));
    }
  });
}

void PollingTransport::open() {
  poll();
}

void PollingTransport::poll() {
  if (closed_ || pausing_ || get_) return;
  get_ = request({}, false);
  watchSize(get_);
  connect(get_, &QNetworkReply::finished, this, &PollingTransport::onPollFinished);
}

void PollingTransport::onPollFinished() {
  QNetworkReply* reply = get_;
  get_ = nullptr;
  if (!reply || closed_) return;
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (reply->error() != QNetworkReply::NoError || status != 200) {
    qCInfo(lcHub) << "polling request failed: HTTP status" << status << reply->error();
    finish(QStringLiteral("transport error"));
    return;
  }
  const QByteArray body = reply->readAll();
  int invalid = 0;
  const auto packets = eio::decodePayload(body, &invalid);
  if (invalid > 0) qCWarning(lcHub) << "dropped" << invalid << "malformed Engine.IO packet(s) in a polling response";
  if (!opened_) {
    opened_ = true;
    emit opened();
  }
  QPointer<PollingTransport> self(this);
  for (const auto& p : packets) {
    if (!self || closed_) return;
    if (p.type == eio::PacketType::Close) {
      finish(QStringLiteral("transport close"));
      return;
    }
    emit packetReceived(p);
  }
  if (!self || closed_) return;
  if (pausing_)
    maybePaused();
  else
    poll();
}

void PollingTransport::send(const QList<eio::Packet>& packets) {
  if (!isWritable() || packets.isEmpty()) return;
  post_ = request(eio::encodePayload(packets), true);
  connect(post_, &QNetworkReply::finished, this, &PollingTransport::onPostFinished);
}

void PollingTransport::onPostFinished() {
  QNetworkReply* reply = post_;
  post_ = nullptr;
  if (!reply || closed_) return;
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (reply->error() != QNetworkReply::NoError || status != 200) {
    qCInfo(lcHub) << "polling write failed: HTTP status" << status << reply->error();
    finish(QStringLiteral("transport error"));
    return;
  }
  if (pausing_) {
    maybePaused();
    return;
  }
  emit drained();
}

void PollingTransport::pause() {
  pausing_ = true;
  maybePaused();
}

void PollingTransport::maybePaused() {
  if (!get_ && !post_ && !closed_) emit paused();
}

void PollingTransport::close(const QList<eio::Packet>& last, const QList<eio::Packet>& final) {
  const bool wasOpen = opened_ && !closed_ && !sid_.isEmpty();
  QPointer<QNetworkReply> pending = post_;
  if (!wasOpen || !config_.network) {
    shutdown();
    closed_ = true;
    return;
  }
  // The server answers the pending poll when it handles the close packet; aborting it first would
  // make the server see a broken transport instead of an orderly close. Bounded in case it never does.
  if (get_) {
    get_->disconnect(this);
    QTimer::singleShot(10000, get_.data(), &QNetworkReply::abort);
    get_ = nullptr;
  }
  shutdown();
  closed_ = true;
  // The server refuses overlapping writes, and handles the close packet before Socket.IO packets
  // of the same payload: the last packets go out after the request in flight, and the close packet
  // in a request of its own after them. This transport may be gone by then, and so may the cookie
  // jar: the cookies are taken now. The network manager outlives the client (see Client).
  QNetworkAccessManager* network = config_.network;
  QNetworkRequest req = makeRequest(true);
  req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  if (QNetworkCookieJar* jar = network->cookieJar()) {
    QByteArray header;
    for (const auto& c : jar->cookiesForUrl(req.url())) {
      if (!header.isEmpty()) header.append("; ");
      header.append(c.toRawForm(QNetworkCookie::NameAndValueOnly));
    }
    if (!header.isEmpty()) req.setRawHeader("Cookie", header);
  }
  // Each step waits for the answer to the one before: the server has taken in `last` before it
  // reads `final`.
  QList<QByteArray> bodies;
  if (!last.isEmpty()) bodies.append(eio::encodePayload(last));
  if (!final.isEmpty()) bodies.append(eio::encodePayload(final));
  bodies.append(eio::encodePayload({eio::Packet::text(eio::PacketType::Close)}));
  // Counts as a closing connection until the close packet is answered.
  auto* closing = new QObject;
  Linger::adopt(closing);
  QPointer<QObject> guard(closing);
  auto chain = std::make_shared<std::function<void()>>();
  *chain = [network, req, bodies, chain, guard, i = 0]() mutable {
    if (i >= bodies.size()) {
      Linger::release(guard);
      Linger::releaseWhenIdle(network);
      *chain = nullptr;  // break the cycle
      return;
    }
    QNetworkReply* reply = network->post(req, bodies.at(i++));
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    QObject::connect(reply, &QNetworkReply::finished, network, [chain] {
      if (*chain) (*chain)();
    });
  };
  if (pending && pending->isRunning())
    connect(pending.data(), &QNetworkReply::finished, network, [chain] { (*chain)(); });
  else
    (*chain)();
}

void PollingTransport::shutdown() {
  if (get_) {
    get_->disconnect(this);
    QMetaObject::invokeMethod(get_, &QNetworkReply::abort, Qt::QueuedConnection);
    get_ = nullptr;
  }
  if (post_) {
    post_->disconnect(this);
    post_ = nullptr;
  }
}

}  // namespace pelorin::sio
