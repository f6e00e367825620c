/*
 * Runs one HTTP request as a chain of replies, one per hop. send() issues a hop, and its signals
 * lead to onMetaData() or onReplyFinished(), which either follow() the redirection or announce the
 * answer. `announced_` marks the final answer, `failure_` blocks further progress signals and
 * `finished_` lets finished() out once. Call setReadBufferSize() before start(), as it is applied
 * when a hop is sent.
 */
#include "host/services/redirectingrequest.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace pelorin::host {
namespace {

int statusOf(const QNetworkReply* reply) {
  // 0 stands for no status yet, or none at all when the connection failed.
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  return status.isValid() ? status.toInt() : 0;
}

}  // namespace

RedirectingRequest::RedirectingRequest(QNetworkAccessManager* nam, QNetworkRequest request, QByteArray method,
                                       QByteArray body, int maxRedirections, HopRule rule, QObject* parent)
    : QObject(parent),
      nam_(nam),
      request_(std::move(request)),
      method_(std::move(method)),
      body_(std::move(body)),
      maxRedirections_(std::max(0, maxRedirections)),
      rule_(std::move(rule)) {
  request_.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
}

RedirectingRequest::~RedirectingRequest() {
  dropReply();
}

void RedirectingRequest::start() {
  if (!reply_ && !finished_) send();
}

void RedirectingRequest::send() {
  QNetworkReply* reply = nullptr;
  if (method_ == "GET" && body_.isEmpty()) {
    reply = nam_->get(request_);
  } else if (method_ == "HEAD") {
    reply = nam_->head(request_);
  } else {
    reply = nam_->sendCustomRequest(request_, method_, body_);
  }
  if (readBufferSize_ > 0) reply->setReadBufferSize(readBufferSize_);
  reply_ = reply;
  connect(reply, &QNetworkReply::metaDataChanged, this, &RedirectingRequest::onMetaData);
  connect(reply, &QNetworkReply::readyRead, this, &RedirectingRequest::onReplyReadyRead);
  connect(reply, &QNetworkReply::finished, this, &RedirectingRequest::onReplyFinished);
}

bool RedirectingRequest::isFollowedRedirect(int status) const {
  const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  // With a limit of 0 a redirection is not followed but announced like any other answer.
  return redirect && maxRedirections_ > 0 && reply_->hasRawHeader("Location");
}

void RedirectingRequest::onMetaData() {
  if (announced_ || !failure_.isEmpty() || !reply_) return;
  const int status = statusOf(reply_);
  if (status == 0) return;
  // Followed as soon as the headers are known, without waiting for the redirection's body.
  if (isFollowedRedirect(status)) {
    follow(status);
    return;
  }
  if (status < 200) return;  // an interim answer: the final one is still to come
  announced_ = true;
  emit headersReady();
}

void RedirectingRequest::onReplyReadyRead() {
  // Settles first what this data belongs to: after a followed hop `announced_` is still false, so
  // a redirection's body is not signalled. A headersReady() slot may also have called fail(),
  // hence the second test.
  onMetaData();
  if (announced_ && failure_.isEmpty()) emit readyRead();
}

void RedirectingRequest::onReplyFinished() {
  if (finished_ || !failure_.isEmpty()) return;
  if (!announced_) {
    const int status = statusOf(reply_);
    if (status != 0 && isFollowedRedirect(status)) {
      follow(status);
      return;
    }
    if (status >= 200) {
      announced_ = true;
      emit headersReady();
    } else if (status != 0) {
      failure_ = QLatin1String(kNoFinalAnswerText);
    }
    // No status at all: the connection failed, and the reply says why.
  }
  end();
}

void RedirectingRequest::follow(int status) {
  // With a limit of 2, two hops are taken and the third redirection fails.
  if (hops_ >= maxRedirections_) {
    fail(QLatin1String(kTooManyRedirectionsText));
    return;
  }
  const QUrl location(QString::fromUtf8(reply_->rawHeader("Location")));
  const QUrl target = reply_->url().resolved(location);
  if (!location.isValid() || !target.isValid()) {
    fail(QStringLiteral("invalid redirection address"));
    return;
  }
  if (rule_) {
    const QString why = rule_(target);
    if (!why.isEmpty()) {
      fail(why);
      return;
    }
  }
  ++hops_;
  if ((status == 303 && method_ != "HEAD") || ((status == 301 || status == 302) && method_ == "POST")) {
    method_ = "GET";
    body_.clear();
    for (const char* name :
         {"Content-Type", "Content-Length", "Content-Encoding", "Content-Language", "Content-Location"}) {
      // A null value removes the header; left in place, these would describe a body that is no
      // longer sent.
      request_.setRawHeader(name, QByteArray());
    }
    request_.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
    request_.setHeader(QNetworkRequest::ContentLengthHeader, QVariant());
  }
  request_.setUrl(target);
  dropReply();
  send();
}

void RedirectingRequest::fail(const QString& why) {
  if (finished_) return;
  if (failure_.isEmpty()) failure_ = why;
  dropReply();
  // Queued, so that finished() never reaches the caller from inside its own call to fail().
  QMetaObject::invokeMethod(this, &RedirectingRequest::end, Qt::QueuedConnection);
}

void RedirectingRequest::dropReply() {
  if (!reply_) return;
  QNetworkReply* reply = reply_;
  reply_ = nullptr;
  // Must precede abort(), which emits finished() at once and would lead back into
  // onReplyFinished().
  reply->disconnect(this);
  // A reply that already failed (an error status) stops when it is deleted; aborting it again
  // only makes Qt complain.
  if (!reply->isFinished() && reply->error() == QNetworkReply::NoError) reply->abort();
  // Deferred because this often runs inside a signal of that same reply.
  reply->deleteLater();
}

void RedirectingRequest::end() {
  // Reached twice when fail() is called repeatedly, or from a headersReady() slot while
  // onReplyFinished() is running; only the first call emits.
  if (finished_) return;
  finished_ = true;
  emit finished();
}

}  // namespace pelorin::host
