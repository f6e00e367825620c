#pragma once

#include "hub/socketio/engineio_parser.h"

#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>

class QNetworkAccessManager;
class QAbstractSocket;
class QWebSocket;

namespace pelorin::sio {

enum class TransportKind { WebSocket, Polling };

struct TransportConfig {
  QUrl endpoint;    // http(s) URL of the Engine.IO path, e.g. http://host:port/socket.io/
  QUrlQuery query;  // extra query items sent on every request
  QList<QPair<QByteArray, QByteArray>> headers;
  QNetworkAccessManager* network = nullptr;  // polling requests; its cookie jar also serves the WebSocket handshake
  qint64 maxIncoming = 0;                    // largest frame or polling response accepted, in bytes
};

// One Engine.IO transport. Emits packets as they arrive and closed() once, after which it is inert.
class Transport : public QObject {
  Q_OBJECT
 public:
  Transport(TransportConfig config, QObject* parent) : QObject(parent), config_(std::move(config)) {}

  virtual TransportKind kind() const = 0;
  virtual QString name() const = 0;
  virtual void open() = 0;
  virtual void send(const QList<eio::Packet>& packets) = 0;
  virtual bool isWritable() const = 0;
  // Stops the transport without emitting closed().
  virtual void shutdown() = 0;
  // Orderly close initiated by this side: sends `last`, then `final` once the server has taken in
  // `last`, then closes. Servers drop events that they read together with a namespace
  // DISCONNECT, hence the two steps: the DISCONNECT goes in `final`. The connection may outlive
  // this transport for a short while (see Linger).
  virtual void close(const QList<eio::Packet>& last = {}, const QList<eio::Packet>& final = {}) {
    if (!last.isEmpty() || !final.isEmpty()) send(last + final);
    shutdown();
    closed_ = true;
  }
  // Polling only: finish the request in flight, then stop polling and emit paused().
  virtual void pause() {}

  void setSid(const QString& sid) { sid_ = sid; }
  bool isClosed() const { return closed_; }

 signals:
  void opened();
  void packetReceived(const pelorin::sio::eio::Packet& packet);
  void drained();
  void paused();
  void closed(const QString& reason);

 protected:
  QUrl requestUrl(bool websocket) const;
  void finish(const QString& reason);

  TransportConfig config_;
  QString sid_;
  bool closed_ = false;
};

class WebSocketTransport final : public Transport {
  Q_OBJECT
 public:
  using Transport::Transport;
  ~WebSocketTransport() override;

  TransportKind kind() const override { return TransportKind::WebSocket; }
  QString name() const override { return QStringLiteral("websocket"); }
  void open() override;
  void send(const QList<eio::Packet>& packets) override;
  bool isWritable() const override;
  void shutdown() override;
  void close(const QList<eio::Packet>& last = {}, const QList<eio::Packet>& final = {}) override;

 private:
  static void writeFrame(QWebSocket* ws, const eio::Packet& p);
  void onText(const QString& text);
  void onBinary(const QByteArray& bytes);

  QWebSocket* ws_ = nullptr;
  QPointer<QAbstractSocket> tcp_;
  bool open_ = false;
};

class PollingTransport final : public Transport {
  Q_OBJECT
 public:
  using Transport::Transport;
  ~PollingTransport() override;

  TransportKind kind() const override { return TransportKind::Polling; }
  QString name() const override { return QStringLiteral("polling"); }
  void open() override;
  void send(const QList<eio::Packet>& packets) override;
  bool isWritable() const override { return !closed_ && !post_; }
  void shutdown() override;
  void close(const QList<eio::Packet>& last = {}, const QList<eio::Packet>& final = {}) override;
  void pause() override;

 private:
  void poll();
  void onPollFinished();
  void onPostFinished();
  void watchSize(QNetworkReply* reply);
  QNetworkRequest makeRequest(bool post);
  QNetworkReply* request(const QByteArray& body, bool post);
  void maybePaused();

  QPointer<QNetworkReply> get_;
  QPointer<QNetworkReply> post_;
  bool pausing_ = false;
  bool opened_ = false;
  quint64 counter_ = 0;
};

}  // namespace pelorin::sio
