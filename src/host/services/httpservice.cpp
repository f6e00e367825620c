#include "host/services/httpservice.h"

#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QTimer>
#include <QVariantList>

#include <optional>

#include "core/logging.h"
#include "host/services/headerrules.h"
#include "pelorin/buildconfig.h"

namespace pelorin::host {
namespace {

constexpr qint64 kChunkBytes = 64 * 1024;
constexpr qint64 kReadBufferBytes = 1024 * 1024;

// "data:[<media type>][;base64],<data>"
struct DataUrl {
  QByteArray contentType;
  QByteArray body;
};
std::optional<DataUrl> parseDataUrl(const QUrl& url) {
  const QByteArray text = url.toEncoded();
  const qsizetype comma = text.indexOf(',');
  if (!text.startsWith("data:") || comma < 0) return std::nullopt;
  QByteArray meta = QByteArray::fromPercentEncoding(text.mid(5, comma - 5)).trimmed();
  const QByteArray payload = text.mid(comma + 1);
  DataUrl out;
  if (meta.toLower().endsWith(";base64")) {
    meta.chop(7);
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
    out.contentType = "text/plain" + meta;
  } else {
    out.contentType = meta;
  }
  return out;
}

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

bool isNetworkLevelError(QNetworkReply::NetworkError e) {
  // 1-99: connection level (refused, closed, timed out, TLS, cancelled); 101-199: proxy.
  return (e > QNetworkReply::NoError && e < QNetworkReply::ContentAccessDenied) ||
         e == QNetworkReply::UnknownNetworkError || e == QNetworkReply::UnknownProxyError;
}

}  // namespace

HttpService::HttpService(HttpScope scope, QNetworkCookieJar* jar, QObject* parent)
    : QObject(parent), scope_(std::move(scope)), nam_(new QNetworkAccessManager(this)) {
  nam_->setCookieJar(jar);  // takes ownership
  nam_->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

HttpService::~HttpService() {
  // Replies are children of the manager; callbacks are dropped with this object.
  for (auto& r : requests_) {
    if (r.reply) r.reply->disconnect(this);
  }
  for (auto& r : responses_) {
    if (r.reply) r.reply->disconnect(this);
  }
}

QByteArray HttpService::defaultUserAgent() {
  return QByteArray(build::kProductName) + '/' + build::kVersion;
}

QNetworkCookieJar* HttpService::cookieJar() const {
  return nam_->cookieJar();
}

HostReply HttpService::create(const QVariantMap& config) {
  const QByteArray method =
      config.value(QStringLiteral("method"), QStringLiteral("GET")).toString().toUpper().toLatin1();
  if (!isHttpToken(method)) return HostReply::failure(QStringLiteral("invalid request method"));
  const QString urlText = config.value(QStringLiteral("url")).toString();
  const QUrl url(urlText, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) {
    return HostReply::failure(QStringLiteral("invalid url: ") + urlText);
  }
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
    r.request.setRawHeader(name, merged.isEmpty() ? value : merged + ", " + value);
  }
  if ((method == "POST" || method == "PUT") && r.body.isEmpty() && !hasContentLength) {
    r.request.setRawHeader("Content-Length", "0");
  }
  if (hasRange && !hasAcceptEncoding) r.request.setRawHeader("Accept-Encoding", "identity");
  if (!hasUserAgent) r.request.setRawHeader("User-Agent", defaultUserAgent());

  const QVariant maxRedirections = config.value(QStringLiteral("maxRedirections"));
  if (maxRedirections.isValid() && !maxRedirections.isNull()) {
    r.maxRedirections = std::max(0, maxRedirections.toInt());
  }
  if (r.maxRedirections == 0) {
    r.request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  } else {
    r.request.setMaximumRedirectsAllowed(r.maxRedirections);
  }
  const int connectTimeout = config.value(QStringLiteral("connectTimeout")).toInt();
  if (connectTimeout > 0) r.request.setTransferTimeout(connectTimeout);
  // "credentials": "omit" keeps the shared cookie jar out of this one request, both ways.
  if (config.value(QStringLiteral("credentials")).toString() == QLatin1String("omit")) {
    r.request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    r.request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    r.request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
  }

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
  if (it->sendDone || it->reply) {
    done(HostReply::failure(QStringLiteral("request already sent")));
    return;
  }
  it->sendDone = std::move(done);
  if (it->dataUrl) {
    sendDataUrl(id, *it);
    return;
  }

  QNetworkReply* reply = nullptr;
  if (it->method == "GET" && it->body.isEmpty()) {
    reply = nam_->get(it->request);
  } else if (it->method == "HEAD") {
    reply = nam_->head(it->request);
  } else {
    reply = nam_->sendCustomRequest(it->request, it->method, it->body);
  }
  reply->setReadBufferSize(kReadBufferBytes);
  it->reply = reply;
  connect(reply, &QNetworkReply::redirected, this, [this, id](const QUrl& target) { onRedirected(id, target); });
  connect(reply, &QNetworkReply::metaDataChanged, this, [this, id] { onHeadersMaybeReady(id); });
  connect(reply, &QNetworkReply::readyRead, this, [this, id] { onHeadersMaybeReady(id); });
  connect(reply, &QNetworkReply::finished, this, [this, id] { onRequestFinished(id); });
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

void HttpService::onRedirected(qint64 id, const QUrl& target) {
  auto it = requests_.find(id);
  if (it == requests_.end() || !it->reply) return;
  if (!scope_.allows(target)) {
    it->failure = QLatin1String(kScopeRefusedText) + target.toString(QUrl::FullyEncoded);
    it->reply->abort();
    return;
  }
  emit it->reply->redirectAllowed();
}

void HttpService::onHeadersMaybeReady(qint64 id) {
  auto it = requests_.find(id);
  if (it == requests_.end() || !it->reply) return;
  QNetworkReply* reply = it->reply;
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) return;
  const int code = status.toInt();
  // A redirection that will be followed is not the answer.
  const bool followed = it->maxRedirections > 0 && reply->hasRawHeader("Location") &&
                        (code == 301 || code == 302 || code == 303 || code == 307 || code == 308);
  if (followed) return;
  resolveSend(id);
}

void HttpService::onRequestFinished(qint64 id) {
  auto it = requests_.find(id);
  if (it == requests_.end()) return;
  QNetworkReply* reply = it->reply;
  if (!reply) return;
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const auto error = reply->error();
  if (!it->failure.isEmpty() || !status.isValid() || isNetworkLevelError(error) ||
      error == QNetworkReply::TooManyRedirectsError || error == QNetworkReply::InsecureRedirectError) {
    const QString text = !it->failure.isEmpty() ? it->failure : reply->errorString();
    HostCallback done = std::move(it->sendDone);
    requests_.erase(it);
    reply->disconnect(this);
    reply->deleteLater();
    if (done) done(HostReply::failure(text));
    return;
  }
  resolveSend(id);
}

void HttpService::resolveSend(qint64 id) {
  auto it = requests_.find(id);
  if (it == requests_.end() || !it->reply || !it->sendDone) return;
  QNetworkReply* reply = it->reply;
  HostCallback done = std::move(it->sendDone);
  requests_.erase(it);

  const qint64 rid = nextId_++;
  Response resp;
  resp.reply = reply;
  resp.finished = reply->isFinished();
  responses_.insert(rid, resp);
  reply->disconnect(this);
  connect(reply, &QNetworkReply::readyRead, this, [this, rid] { serveRead(rid); });
  connect(reply, &QNetworkReply::finished, this, [this, rid] {
    auto r = responses_.find(rid);
    if (r == responses_.end()) return;
    r->finished = true;
    if (r->reply && isNetworkLevelError(r->reply->error())) r->error = r->reply->errorString();
    serveRead(rid);
  });
  if (resp.finished && isNetworkLevelError(reply->error())) {
    responses_[rid].error = reply->errorString();
  }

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
  it->pendingRead = std::move(done);
  serveRead(rid);
}

void HttpService::serveRead(qint64 rid) {
  auto it = responses_.find(rid);
  if (it == responses_.end() || !it->pendingRead) return;
  QByteArray chunk;
  if (!it->local.isEmpty()) {
    chunk = it->local.left(kChunkBytes);
    it->local.remove(0, chunk.size());
  } else if (it->reply && it->reply->bytesAvailable() > 0) {
    chunk = it->reply->read(kChunkBytes);
  }
  if (!chunk.isEmpty()) {
    HostCallback done = std::move(it->pendingRead);
    chunk.append(char(0));
    done(HostReply::success(chunk));
    return;
  }
  if (!it->finished) return;  // wait for more bytes or the end
  HostCallback done = std::move(it->pendingRead);
  const QString error = it->error;
  finishRelease(rid);
  if (!error.isEmpty()) {
    done(HostReply::failure(error));
  } else {
    done(HostReply::success(QByteArray(1, char(1))));
  }
}

void HttpService::finishRelease(qint64 rid) {
  auto it = responses_.find(rid);
  if (it == responses_.end()) return;
  if (it->reply) {
    it->reply->disconnect(this);
    it->reply->deleteLater();
  }
  responses_.erase(it);
}

void HttpService::cancel(qint64 id) {
  auto it = requests_.find(id);
  if (it == requests_.end()) return;
  QPointer<QNetworkReply> reply = it->reply;
  HostCallback done = std::move(it->sendDone);
  requests_.erase(it);
  if (reply) {
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
  }
  if (done) done(HostReply::failure(QLatin1String(kRequestCancelledText)));
}

void HttpService::cancelBody(qint64 rid) {
  auto it = responses_.find(rid);
  if (it == responses_.end()) return;
  QPointer<QNetworkReply> reply = it->reply;
  HostCallback done = std::move(it->pendingRead);
  responses_.erase(it);
  if (reply) {
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
  }
  if (done) done(HostReply::failure(QLatin1String(kRequestCancelledText)));
}

}  // namespace pelorin::host
