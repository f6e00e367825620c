#pragma once

#include <QByteArray>
#include <QHash>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include "host/services/hostreply.h"
#include "host/services/httpscope.h"

class QNetworkAccessManager;
class QNetworkCookieJar;

namespace pelorin::host {

class RedirectingRequest;

// The HTTP request service. A request is created from a client configuration, sent, and its
// body read chunk by chunk on demand; either can be cancelled. Each created request is matched
// against the scope first, and so is every redirection, which the service follows itself (at
// most "maxRedirections" hops, 10 unless the caller says): the send result is always the final
// answer, and an answer below status 200 at the end is a failure. Data URLs are answered locally.
// One cookie jar serves all requests. Network I/O runs on Qt's network thread.
//
// Create configuration (QVariantMap): "method", "url", "headers" (list of [name, value]),
// "data" (QByteArray or list of byte values; absent when the body is empty), optional
// "maxRedirections", "connectTimeout" (milliseconds) and "credentials" ("omit": no cookies are
// sent or stored for this request).
// Send result (QVariantMap): "status", "statusText", "url", "headers" (list of [name, value]),
// "rid". Body chunk (QByteArray): the bytes followed by a flag byte, 0 for data, 1 at the end.
class HttpService : public QObject {
  Q_OBJECT
 public:
  // Takes ownership of `jar` (the shared, persistent jar in the product).
  HttpService(HttpScope scope, QNetworkCookieJar* jar, QObject* parent = nullptr);
  ~HttpService() override;

  // The User-Agent added when a request names none.
  static QByteArray defaultUserAgent();

  HostReply create(const QVariantMap& config);
  void send(qint64 requestId, HostCallback done);
  void readBody(qint64 responseId, HostCallback done);
  void cancel(qint64 requestId);
  void cancelBody(qint64 responseId);

  QNetworkCookieJar* cookieJar() const;
  QNetworkAccessManager* network() const { return nam_; }
  int openRequests() const { return int(requests_.size()); }
  int openResponses() const { return int(responses_.size()); }

 private:
  struct Request {
    QByteArray method;
    QUrl url;
    QNetworkRequest request;
    QByteArray body;
    bool dataUrl = false;
    int maxRedirections = 10;
    QPointer<RedirectingRequest> transfer;
    HostCallback sendDone;
  };
  struct Response {
    QPointer<RedirectingRequest> transfer;
    QByteArray local;  // the body of a data URL
    bool finished = false;
    QString error;
    HostCallback pendingRead;
  };

  void onRequestFinished(qint64 id);
  void resolveSend(qint64 id);
  void serveRead(qint64 rid);
  void finishRelease(qint64 rid);
  void sendDataUrl(qint64 id, Request& r);

  HttpScope scope_;
  QNetworkAccessManager* nam_ = nullptr;
  qint64 nextId_ = 1;
  QHash<qint64, Request> requests_;
  QHash<qint64, Response> responses_;
};

}  // namespace pelorin::host
