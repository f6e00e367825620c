/*
 * Drives one HTTP exchange from the UI side as a chain of asynchronous host calls: create, send,
 * then read_body for each piece of the body. A stage value moves from Idle through Creating,
 * Sending and Streaming to Done, and late replies are judged against it or against the stored
 * callback. The request id names the call until the response head arrives; from then on the
 * response id does, so cancelling picks its command by stage. Callbacks are taken out of their
 * member before they run, which keeps each from firing twice and lets it start the next step.
 */
#include "host/services/httpfetch.h"

#include <QVariantList>

#include "host/services/hostreply.h"
#include "host/services/hostservices.h"

namespace pelorin::host {
namespace {
const QString kHttp = QString::fromLatin1(area::kHttp);
}

QString FetchResponse::header(const QString& name) const {
  for (const auto& [n, v] : headers) {
    if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
  }
  return {};
}

HttpFetch::HttpFetch(HostServices* host, FetchRequest request, QObject* parent)
    : QObject(parent), host_(host), request_(std::move(request)) {}

HttpFetch::~HttpFetch() {
  // Release what the host still holds for this call.
  if (!host_) return;
  // Each id is held only in its own stage, so at most one cancel is sent, and none once the
  // exchange is Done.
  if (stage_ == Stage::Sending && requestId_ != 0) {
    host_->invoke(kHttp, QStringLiteral("cancel"), {{QStringLiteral("rid"), requestId_}}, {});
  } else if (stage_ == Stage::Streaming && responseId_ != 0) {
    host_->invoke(kHttp, QStringLiteral("cancel_body"), {{QStringLiteral("rid"), responseId_}}, {});
  }
}

QVariantMap HttpFetch::createArgs(const FetchRequest& request) {
  QVariantList headers;
  for (const auto& [name, value] : request.headers) {
    // Each header travels as its own two-element list, so repeated names and their order survive.
    headers.append(QVariant(QStringList{name, value}));
  }
  QVariantMap args{{QStringLiteral("method"), request.method},
                   {QStringLiteral("url"), request.url.toString(QUrl::FullyEncoded)},
                   {QStringLiteral("headers"), headers}};
  if (!request.body.isEmpty()) args.insert(QStringLiteral("data"), request.body);
  if (request.omitCredentials) args.insert(QStringLiteral("credentials"), QStringLiteral("omit"));
  return args;
}

// For these statuses send() gives the body up at once and read() reports the end without asking
// the host.
bool HttpFetch::statusHasBody(int status) {
  return status != 101 && status != 103 && status != 204 && status != 205 && status != 304;
}

void HttpFetch::failSend(const QString& error) {
  stage_ = Stage::Done;
  // The stage is already Done and the member empty when the callback runs, so a callback that
  // calls back in sees a finished request.
  if (auto done = std::exchange(sendDone_, nullptr)) done(Result{false, error, {}});
}

void HttpFetch::send(std::function<void(const Result&)> done) {
  if (stage_ != Stage::Idle) {
    // The second caller is answered through its own callback; the stored one of the first call
    // stays untouched.
    done(Result{false, QStringLiteral("request already sent"), {}});
    return;
  }
  sendDone_ = std::move(done);
  // abort() before send() leaves the stage at Idle, so the flag has to be tested here, before
  // anything is created.
  if (aborted_) {
    failSend(QLatin1String(kRequestCancelledText));
    return;
  }
  if (!host_) {
    failSend(QStringLiteral("the host is not available"));
    return;
  }
  stage_ = Stage::Creating;
  // Replies can arrive after this object is deleted; the guarded pointer turns null then and the
  // reply is dropped.
  QPointer<HttpFetch> self(this);
  host_->invoke(kHttp, QStringLiteral("create"), createArgs(request_), [self](const HostReply& r) {
    if (!self) return;
    if (self->aborted_) {
      // Cancelled while being created: release the handle, the caller already failed.
      if (r.ok && self->host_) {
        self->host_->invoke(kHttp, QStringLiteral("cancel"), {{QStringLiteral("rid"), r.value}}, {});
      }
      return;
    }
    if (!r.ok) {
      self->failSend(r.error);
      return;
    }
    // The id is stored before the stage becomes Sending, because abort() and the destructor cancel
    // by this id in that stage.
    self->requestId_ = r.value.toLongLong();
    self->stage_ = Stage::Sending;
    self->host_->invoke(kHttp, QStringLiteral("send"), {{QStringLiteral("rid"), self->requestId_}},
                        [self](const HostReply& s) {
                          // abort() has moved the stage to Done and reported the failure, so a
                          // late reply must neither fill the response nor call back.
                          if (!self || self->stage_ != Stage::Sending) return;
                          if (!s.ok) {
                            self->failSend(s.error);
                            return;
                          }
                          const QVariantMap head = s.value.toMap();
                          FetchResponse& resp = self->response_;
                          resp.status = head.value(QStringLiteral("status")).toInt();
                          resp.statusText = head.value(QStringLiteral("statusText")).toString();
                          resp.url = QUrl(head.value(QStringLiteral("url")).toString());
                          for (const QVariant& h : head.value(QStringLiteral("headers")).toList()) {
                            const QStringList pair = h.toStringList();
                            if (pair.size() == 2) resp.headers.append({pair[0], pair[1]});
                          }
                          resp.hasBody = statusHasBody(resp.status);
                          self->responseId_ = head.value(QStringLiteral("rid")).toLongLong();
                          self->stage_ = Stage::Streaming;
                          // Nobody will read this body, so the host's handle is given back now.
                          // The stage is Done before the callback runs.
                          if (!resp.hasBody) self->releaseBody();
                          if (auto cb = std::exchange(self->sendDone_, nullptr)) cb(Result{true, {}, resp});
                        });
  });
}

void HttpFetch::releaseBody() {
  if (stage_ != Stage::Streaming) return;
  stage_ = Stage::Done;
  if (host_ && responseId_ != 0) {
    host_->invoke(kHttp, QStringLiteral("cancel_body"), {{QStringLiteral("rid"), responseId_}}, {});
  }
}

void HttpFetch::read(std::function<void(const Chunk&)> done) {
  if (aborted_) {
    done(Chunk{false, QLatin1String(kRequestCancelledText), {}, false});
    return;
  }
  if (!bodyError_.isEmpty()) {
    done(Chunk{false, bodyError_, {}, false});
    return;
  }
  // Reading past the end is allowed: after the last chunk of a 200 answer the stage is Done, and
  // each further read gives the end again.
  if (!response_.hasBody || (stage_ == Stage::Done && response_.status != 0)) {
    done(Chunk{true, {}, {}, true});
    return;
  }
  // A stored callback marks a read in progress, so an overlapping second read is refused instead
  // of replacing the first.
  if (stage_ != Stage::Streaming || readDone_ || !host_) {
    done(Chunk{false, QStringLiteral("no body to read"), {}, false});
    return;
  }
  readDone_ = std::move(done);
  QPointer<HttpFetch> self(this);
  host_->invoke(kHttp, QStringLiteral("read_body"), {{QStringLiteral("rid"), responseId_}}, [self](const HostReply& r) {
    if (!self || !self->readDone_) return;
    // Emptied before the call, because the callback may ask for the next chunk at once, as
    // readAll() does.
    auto cb = std::exchange(self->readDone_, nullptr);
    if (!r.ok) {
      self->stage_ = Stage::Done;
      self->bodyError_ = r.error;
      cb(Chunk{false, r.error, {}, false});
      return;
    }
    QByteArray bytes = r.value.toByteArray();
    // Even the end marker is one byte long, so an empty reply cannot be a chunk; the error is kept
    // for later reads.
    if (bytes.isEmpty()) {
      self->stage_ = Stage::Done;
      self->bodyError_ = QStringLiteral("malformed body chunk");
      cb(Chunk{false, QStringLiteral("malformed body chunk"), {}, false});
      return;
    }
    // The last byte is the flag: "hi" followed by 0 gives the data "hi", and a lone 1 gives the
    // end.
    const char flag = bytes.back();
    bytes.chop(1);
    if (flag == 1) {
      self->stage_ = Stage::Done;  // the host released the body
      cb(Chunk{true, {}, {}, true});
    } else {
      cb(Chunk{true, {}, bytes, false});
    }
  });
}

// Chains read() calls through a shared function that passes itself on as the next callback. read()
// takes its callback by value, so the running function is a copy and clearing the shared one does
// not destroy it. On failure the bytes gathered so far are dropped.
void HttpFetch::readAll(std::function<void(bool ok, const QByteArray& body, const QString& error)> done) {
  auto body = std::make_shared<QByteArray>();
  auto step = std::make_shared<std::function<void(const Chunk&)>>();
  QPointer<HttpFetch> self(this);
  *step = [self, body, step, done](const Chunk& c) {
    if (!c.ok) {
      done(false, {}, c.error);
      *step = nullptr;  // break the cycle
      return;
    }
    if (c.end) {
      done(true, *body, {});
      *step = nullptr;
      return;
    }
    body->append(c.data);
    if (self) {
      self->read(*step);
    } else {
      done(false, {}, QLatin1String(kRequestCancelledText));
      *step = nullptr;
    }
  };
  read(*step);
}

void HttpFetch::abort() {
  // A finished exchange stays as it is, so an answer already read to its end is not turned into a
  // cancellation.
  if (aborted_ || stage_ == Stage::Done) return;
  aborted_ = true;
  switch (stage_) {
    case Stage::Idle:
      break;  // send() fails at once
    case Stage::Creating:
      // There is no id to cancel yet; the create reply sees the flag and releases the handle when
      // it comes.
      failSend(QLatin1String(kRequestCancelledText));
      break;
    case Stage::Sending:
      if (host_) {
        // The host is told first, since failSend() changes the stage and runs a callback that may
        // delete this object.
        host_->invoke(kHttp, QStringLiteral("cancel"), {{QStringLiteral("rid"), requestId_}}, {});
      }
      failSend(QLatin1String(kRequestCancelledText));
      break;
    case Stage::Streaming: {
      stage_ = Stage::Done;
      if (host_) {
        host_->invoke(kHttp, QStringLiteral("cancel_body"), {{QStringLiteral("rid"), responseId_}}, {});
      }
      // With no read waiting nothing is reported now; the next read() fails with the cancel text.
      if (auto cb = std::exchange(readDone_, nullptr)) {
        cb(Chunk{false, QLatin1String(kRequestCancelledText), {}, false});
      }
      break;
    }
    case Stage::Done:
      break;
  }
}

}  // namespace pelorin::host
