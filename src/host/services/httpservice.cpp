/*
 * Runs HTTP requests for callers that know them only by number. create() checks a configuration
 * and stores it, send() starts the transfer, and when the headers are ready the transfer moves
 * from the request table to the response table under a new id. readBody() then parks a callback
 * that serveRead() answers as soon as there are bytes, an end or an error. Both tables draw ids
 * from one counter. Callbacks are moved out of their entry before they run, and where an entry
 * ends it is erased first, so a callback may call the service again.
 */
#include "host/services/httpservice.h"

#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QTimer>
#include <QVariantList>

#include <optional>

#include "core/logging.h"
#include "host/services/headerrules.h"
#include "host/services/redirectingrequest.h"
#include "pelorin/buildconfig.h"

namespace pelorin::host {
namespace {

constexpr qint64 kChunkBytes = 64 * 1024;
// Room for sixteen chunks; it is handed to each transfer as its read buffer size.
constexpr qint64 kReadBufferBytes = 1024 * 1024;

// "data:[<media type>][;base64],<data>"
struct DataUrl {
  QByteArray contentType;
  QByteArray body;
};
// Splits at the first comma, so later commas belong to the data. For "data:;base64,aGk=" the part
// before the comma is ";base64"; cutting those 7 characters leaves no media type, so the default
// applies, and the body decodes to "hi".
std::optional<DataUrl> parseDataUrl(const QUrl& url) {
  const QByteArray text = url.toEncoded();
  const qsizetype comma = text.indexOf(',');
  if (!text.startsWith("data:") || comma < 0) return std::nullopt;
  QByteArray meta = QByteArray::fromPercentEncoding(text.mid(5, comma - 5)).trimmed();
  const QByteArray payload = text.mid(comma + 1);
  DataUrl out;
  if (meta.toLower().endsWith(";base64")) {
    meta.chop(7);
    // Percent escapes are undone first, since characters such as "=" may arrive as "%3D". One
    // invalid base64 character refuses the whole URL.
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromPercentEncoding(payload),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    out.body = decoded.decoded;
  } else {
    out.body = QByteArray::fromPercentEncoding(payload);
  }
  if (meta.isEmpty()) {
    out.contentType = "text/plain;charset=US-ASCII";
  } else if (meta.startsWith(';')) {
    // Parameters without a type keep the default type: ";charset=utf-8" becomes
    // "text/plain;charset=utf-8".
    out.contentType = "text/plain" + meta;
  } else {
    out.contentType = meta;
  }
  return out;
}

// An empty result means there is no body; no result at all means the value was invalid, and
// create() refuses the request.
std::optional<QByteArray> bodyFrom(const QVariant& data) {
  if (!data.isValid() || data.isNull()) return QByteArray();
  if (data.typeId() == QMetaType::QByteArray) return data.toByteArray();
  if (data.canConvert<QVariantList>()) {
    QByteArray out;
    const QVariantList list = data.toList();
    out.reserve(list.size());
    for (const QVariant& v : list) {
      bool ok = false;
      const int b = v.toInt(&ok);
      // The list 72, 105 gives "Hi"; a single entry such as 256, -1 or a non-number rejects the
      // whole body.
      if (!ok || b < 0 || b > 255) return std::nullopt;
      out.append(char(b));
    }
    return out;
  }
  return std::nullopt;
}

QVariantList headerList(const QList<QPair<QByteArray, QByteArray>>& pairs) {
  QVariantList out;
  for (const auto& [name, value] : pairs) {
    // Qt joins repeated Set-Cookie headers with newlines; hand them back one by one.
    for (const QByteArray& part : value.split('\n')) {
      out.append(QVariant(QStringList{QString::fromLatin1(name), QString::fromLatin1(part)}));
    }
  }
  return out;
}

// Drops a transfer that may be inside one of its own signals.
void release(QPointer<RedirectingRequest>& transfer, QObject* receiver) {
  if (!transfer) return;
  // Disconnecting comes first so that no further signal reaches the service. Deletion waits for
  // the event loop, because the transfer may still be on the call stack, while the cleared pointer
  // marks it as gone at once.
  transfer->disconnect(receiver);
  transfer->deleteLater();
  transfer = nullptr;
}

// HTTP error statuses are not counted here: a 404 is reported by Qt as error 203, so it remains a
// normal answer whose body can be read to the end.
bool isNetworkLevelError(QNetworkReply::NetworkError e) {
  // 1-99: connection level (refused, closed, timed out, TLS, cancelled); 101-199: proxy.
  return (e > QNetworkReply::NoError && e < QNetworkReply::ContentAccessDenied) ||
         e == QNetworkReply::UnknownNetworkError || e == QNetworkReply::UnknownProxyError;
}

}  // namespace

HttpService::HttpService(HttpScope scope, QNetworkCookieJar* jar, QObject* parent)
    : QObject(parent), scope_(std::move(scope)), nam_(new QNetworkAccessManager(this)) {
  nam_->setCookieJar(jar);  // takes ownership
  // Redirections are followed by each request itself (RedirectingRequest), never by Qt.
  nam_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

HttpService::~HttpService() {
  // Transfers are children of this object; their callbacks are dropped with it.
  for (auto& r : requests_) {
    // The QObject base deletes the children only after both tables are destroyed; a signal sent at
    // that point would run a lambda that uses them.
    if (r.transfer) r.transfer->disconnect(this);
  }
  for (auto& r : responses_) {
    if (r.transfer) r.transfer->disconnect(this);
  }
}

QByteArray HttpService::defaultUserAgent() {
  return QByteArray(build::kProductName) + '/' + build::kVersion;
}

QNetworkCookieJar* HttpService::cookieJar() const {
  return nam_->cookieJar();
}

// All checks come before the entry is stored, so a refused configuration uses up no id and leaves
// nothing to cancel.
HostReply HttpService::create(const QVariantMap& config) {
  const QByteArray method =
      config.value(QStringLiteral("method"), QStringLiteral("GET")).toString().toUpper().toLatin1();
  // The method is already in capitals here, so "post" is accepted and the comparison with "POST"
  // further down holds.
  if (!isHttpToken(method)) return HostReply::failure(QStringLiteral("invalid request method"));
  const QString urlText = config.value(QStringLiteral("url")).toString();
  // Strict mode makes a badly encoded address invalid instead of letting Qt repair it into a
  // different one.
  const QUrl url(urlText, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) {
    return HostReply::failure(QStringLiteral("invalid url: ") + urlText);
  }
  // Absent and null settings pass. Any other value is refused rather than ignored, so the caller
  // does not believe it took effect; the next check works the same way.
  if (config.contains(QStringLiteral("proxy")) && !config.value(QStringLiteral("proxy")).isNull()) {
    return HostReply::failure(QStringLiteral("proxy settings are not supported"));
  }
  if (config.value(QStringLiteral("danger")).isValid() && !config.value(QStringLiteral("danger")).isNull()) {
    return HostReply::failure(QStringLiteral("relaxed certificate checks are not supported"));
  }

  Request r;
  r.method = method;
  r.url = url;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("data")) {
    // Data URLs need no network, so the scope does not apply to them.
    r.dataUrl = true;
  } else if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
    if (!scope_.allows(url)) return HostReply::failure(QLatin1String(kScopeRefusedText) + urlText);
  } else {
    return HostReply::failure(QStringLiteral("url scheme is not supported: ") + scheme);
  }

  const auto body = bodyFrom(config.value(QStringLiteral("data")));
  if (!body) return HostReply::failure(QStringLiteral("invalid request body"));
  r.body = *body;

  r.request = QNetworkRequest(url);
  bool hasUserAgent = false, hasRange = false, hasAcceptEncoding = false, hasContentLength = false;
  for (const QVariant& entry : config.value(QStringLiteral("headers")).toList()) {
    const QVariantList pair = entry.toList();
    if (pair.size() != 2) return HostReply::failure(QStringLiteral("invalid header"));
    const QByteArray name = pair[0].toString().toLatin1();
    const QByteArray value = pair[1].toString().toUtf8();
    if (!isHttpToken(name) || !isHttpHeaderValue(value)) {
      return HostReply::failure(QStringLiteral("invalid header"));
    }
    const QByteArray lower = name.toLower();
    hasUserAgent |= lower == "user-agent";
    hasRange |= lower == "range";
    hasAcceptEncoding |= lower == "accept-encoding";
    hasContentLength |= lower == "content-length";
    QByteArray merged = r.request.rawHeader(name);
    // setRawHeader() replaces an earlier value, so repeated names are joined by hand: "Accept"
    // with "a" and then "b" is sent as "a, b".
    r.request.setRawHeader(name, merged.isEmpty() ? value : merged + ", " + value);
  }
  // An empty POST or PUT states its zero length explicitly, unless the caller supplied a length.
  if ((method == "POST" || method == "PUT") && r.body.isEmpty() && !hasContentLength) {
    r.request.setRawHeader("Content-Length", "0");
  }
  // A range counts bytes of the encoded form, and a slice of compressed data could not be unpacked
  // by itself, so the plain form is requested.
  if (hasRange && !hasAcceptEncoding) r.request.setRawHeader("Accept-Encoding", "identity");
  if (!hasUserAgent) r.request.setRawHeader("User-Agent", defaultUserAgent());

  const QVariant maxRedirections = config.value(QStringLiteral("maxRedirections"));
  if (maxRedirections.isValid() && !maxRedirections.isNull()) {
    // Without a value the default of 10 stays; 0 is kept as 0 and -3 becomes 0.
    r.maxRedirections = std::max(0, maxRedirections.toInt());
  }
  const int connectTimeout = config.value(QStringLiteral("connectTimeout")).toInt();
  // Qt's transfer timeout covers any stretch without progress, not just connecting. Zero, negative
  // or missing values set none here.
  if (connectTimeout > 0) r.request.setTransferTimeout(connectTimeout);
  // "credentials": "omit" keeps the shared cookie jar out of this one request, both ways.
  if (config.value(QStringLiteral("credentials")).toString() == QLatin1String("omit")) {
    r.request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    r.request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Stored logins are left out as well, not just cookies.
    r.request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
  }

  // Ids start at 1, which leaves 0 free for callers to mean "none yet", as HttpFetch does.
  const qint64 id = nextId_++;
  requests_.insert(id, std::move(r));
  return HostReply::success(id);
}

void HttpService::send(qint64 id, HostCallback done) {
  auto it = requests_.find(id);
  if (it == requests_.end()) {
    done(HostReply::failure(QStringLiteral("unknown request id")));
    return;
  }
  // This catches a second send while the first is waiting. Once the headers are handed on the
  // entry is gone, and the id is reported as unknown.
  if (it->sendDone || it->transfer) {
    done(HostReply::failure(QStringLiteral("request already sent")));
    return;
  }
  it->sendDone = std::move(done);
  if (it->dataUrl) {
    sendDataUrl(id, *it);
    return;
  }

  // An empty text lets the target pass; any other text is the reason for refusing it.
  auto rule = [this](const QUrl& target) {
    return scope_.allows(target) ? QString() : QLatin1String(kScopeRefusedText) + target.toString(QUrl::FullyEncoded);
  };
  auto* transfer = new RedirectingRequest(nam_, it->request, it->method, it->body, it->maxRedirections, rule, this);
  transfer->setReadBufferSize(kReadBufferBytes);
  it->transfer = transfer;
  // Connected before start(), so that no signal can be missed.
  connect(transfer, &RedirectingRequest::headersReady, this, [this, id] { resolveSend(id); });
  connect(transfer, &RedirectingRequest::finished, this, [this, id] { onRequestFinished(id); });
  transfer->start();
}

void HttpService::sendDataUrl(qint64 id, Request& r) {
  const auto data = parseDataUrl(r.url);
  HostCallback done = std::move(r.sendDone);
  requests_.remove(id);
  if (!data) {
    done(HostReply::failure(QStringLiteral("invalid data url")));
    return;
  }
  const qint64 rid = nextId_++;
  Response resp;
  resp.local = data->body;
  // The whole body is already here, so serveRead() reports the end as soon as the local bytes are
  // used up.
  resp.finished = true;
  responses_.insert(rid, resp);
  QVariantMap head{{QStringLiteral("status"), 200},
                   {QStringLiteral("statusText"), QStringLiteral("OK")},
                   {QStringLiteral("url"), r.url.toString(QUrl::FullyEncoded)},
                   {QStringLiteral("headers"), headerList({{"Content-Type", data->contentType},
                                                           {"Content-Length", QByteArray::number(data->body.size())}})},
                   {QStringLiteral("rid"), rid}};
  done(HostReply::success(head));
}

void HttpService::onRequestFinished(qint64 id) {
  // Only reached when the transfer ended before its answer was handed on: a failure.
  auto it = requests_.find(id);
  if (it == requests_.end() || !it->transfer) return;
  RedirectingRequest* transfer = it->transfer;
  // The transfer's own failure text is preferred, then the error of the Qt reply, then a fixed
  // text, so the caller never gets an empty reason.
  QString text = transfer->failure();
  if (text.isEmpty() && transfer->reply()) text = transfer->reply()->errorString();
  if (text.isEmpty()) text = QStringLiteral("the request failed");
  // Moved out because the entry is erased before the callback runs.
  HostCallback done = std::move(it->sendDone);
  release(it->transfer, this);
  requests_.erase(it);
  if (done) done(HostReply::failure(text));
}

// Turns a waiting request into a response. The transfer itself carries on; only its owner entry,
// its id and its signal connections change.
void HttpService::resolveSend(qint64 id) {
  auto it = requests_.find(id);
  if (it == requests_.end() || !it->transfer || !it->sendDone) return;
  QPointer<RedirectingRequest> transfer = it->transfer;
  QNetworkReply* reply = transfer->reply();
  HostCallback done = std::move(it->sendDone);
  requests_.erase(it);

  const qint64 rid = nextId_++;
  Response resp;
  resp.transfer = transfer;
  // The transfer may have ended before the new connections exist, and its finished signal would
  // not come again, so the state is read here, and a network error with it further down.
  resp.finished = reply->isFinished();
  transfer->disconnect(this);
  connect(transfer, &RedirectingRequest::readyRead, this, [this, rid] { serveRead(rid); });
  connect(transfer, &RedirectingRequest::finished, this, [this, rid] {
    // Looked up by id each time, since the response may have been released before the signal
    // arrives.
    auto r = responses_.find(rid);
    if (r == responses_.end()) return;
    r->finished = true;
    QNetworkReply* current = r->transfer ? r->transfer->reply() : nullptr;
    if (current && isNetworkLevelError(current->error())) r->error = current->errorString();
    serveRead(rid);
  });
  if (resp.finished && isNetworkLevelError(reply->error())) resp.error = reply->errorString();
  // Stored before the callback runs, so the caller can start reading the body from inside it.
  responses_.insert(rid, resp);

  QVariantMap head{{QStringLiteral("status"), reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()},
                   {QStringLiteral("statusText"),
                    QString::fromLatin1(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray())},
                   {QStringLiteral("url"), reply->url().toString(QUrl::FullyEncoded)},
                   {QStringLiteral("headers"), headerList(reply->rawHeaderPairs())},
                   {QStringLiteral("rid"), rid}};
  done(HostReply::success(head));
}

void HttpService::readBody(qint64 rid, HostCallback done) {
  auto it = responses_.find(rid);
  if (it == responses_.end()) {
    done(HostReply::failure(QStringLiteral("unknown response id")));
    return;
  }
  if (it->pendingRead) {
    done(HostReply::failure(QStringLiteral("a body read is already in progress")));
    return;
  }
  // Parked first and then tried: serveRead() answers at once if it can, otherwise the next signal
  // of the transfer does.
  it->pendingRead = std::move(done);
  serveRead(rid);
}

// Answers at most one waiting read and does nothing if none waits, so bytes stay buffered until
// asked for. A local body of 150000 bytes goes out as 65536, 65536 and 18928 bytes, and a fourth
// read gets the end marker.
void HttpService::serveRead(qint64 rid) {
  auto it = responses_.find(rid);
  if (it == responses_.end() || !it->pendingRead) return;
  QByteArray chunk;
  if (!it->local.isEmpty()) {
    chunk = it->local.left(kChunkBytes);
    it->local.remove(0, chunk.size());
  } else if (QNetworkReply* reply = it->transfer ? it->transfer->reply() : nullptr;
             reply && reply->bytesAvailable() > 0) {
    chunk = reply->read(kChunkBytes);
  }
  // Buffered bytes go out before the end or an error is considered, so a transfer that is already
  // finished is still drained first.
  if (!chunk.isEmpty()) {
    HostCallback done = std::move(it->pendingRead);
    chunk.append(char(0));
    done(HostReply::success(chunk));
    return;
  }
  if (!it->finished) return;  // wait for more bytes or the end
  HostCallback done = std::move(it->pendingRead);
  // The callback and the error are taken out beforehand, because finishRelease() erases the entry
  // they live in.
  const QString error = it->error;
  finishRelease(rid);
  if (!error.isEmpty()) {
    done(HostReply::failure(error));
  } else {
    // The end is a lone flag byte without data. The response id is already unknown by now, so no
    // cancelBody() is needed after it.
    done(HostReply::success(QByteArray(1, char(1))));
  }
}

void HttpService::finishRelease(qint64 rid) {
  auto it = responses_.find(rid);
  if (it == responses_.end()) return;
  release(it->transfer, this);
  responses_.erase(it);
}

void HttpService::cancel(qint64 id) {
  auto it = requests_.find(id);
  // An id that has already been answered or cancelled is ignored, so a cancel that crosses with
  // the answer does nothing.
  if (it == requests_.end()) return;
  HostCallback done = std::move(it->sendDone);
  release(it->transfer, this);  // stops the transfer
  requests_.erase(it);
  // A send still waiting is told about the cancellation; a request that was created but not sent
  // just disappears.
  if (done) done(HostReply::failure(QLatin1String(kRequestCancelledText)));
}

void HttpService::cancelBody(qint64 rid) {
  auto it = responses_.find(rid);
  if (it == responses_.end()) return;
  // A parked read must be answered here, since the released transfer sends no more signals to
  // complete it.
  HostCallback done = std::move(it->pendingRead);
  release(it->transfer, this);
  responses_.erase(it);
  if (done) done(HostReply::failure(QLatin1String(kRequestCancelledText)));
}

}  // namespace pelorin::host
