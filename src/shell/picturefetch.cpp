/*
 * Downloads one picture and decodes it once the whole body has arrived. start() sends the request,
 * its callback checks the status, and readNext() then asks for one chunk at a time, each callback
 * requesting the next. done_ marks the outcome as settled, so a later callback returns without
 * touching the body or emitting a signal.
 */
#include "shell/picturefetch.h"

#include <QTimer>

#include "host/services/hostservices.h"
#include "host/services/httpfetch.h"

namespace pelorin::shell {

PictureFetch::PictureFetch(host::HostServices* host, QUrl url, QObject* parent)
    : QObject(parent), host_(host), url_(std::move(url)) {}

PictureFetch::~PictureFetch() {
  // Set before abort(), so a callback run by the abort finds it and emits nothing from an object
  // being destroyed.
  done_ = true;
  if (fetch_) fetch_->abort();
}

void PictureFetch::start() {
  if (started_) return;
  started_ = true;
  if (!host_ || !url_.isValid() || url_.isEmpty()) {
    // Reported on the next pass, never from inside start().
    QTimer::singleShot(0, this, [this] { fail(host_ ? QStringLiteral("no address") : QStringLiteral("no host")); });
    return;
  }
  host::FetchRequest request;
  request.url = url_;
  request.omitCredentials = true;  // a picture needs no cookies
  fetch_ = new host::HttpFetch(host_, request, this);
  fetch_->send([this](const host::HttpFetch::Result& head) {
    if (done_) return;
    if (!head.ok || !head.response.ok()) {
      fail(head.ok ? QStringLiteral("HTTP %1").arg(head.response.status) : head.error);
      return;
    }
    readNext();
  });
}

void PictureFetch::readNext() {
  fetch_->read([this](const host::HttpFetch::Chunk& chunk) {
    if (done_) return;
    if (!chunk.ok) return fail(chunk.error);
    // Tested before appending, so body_ stays within kMaxBytes; a body of exactly 4194304 bytes
    // still passes.
    if (body_.size() + chunk.data.size() > kMaxBytes) {
      fetch_->abort();
      return fail(QStringLiteral("picture larger than %1 bytes").arg(kMaxBytes));
    }
    body_.append(chunk.data);
    if (!chunk.end) return readNext();
    QPixmap picture;
    if (!picture.loadFromData(body_) || picture.isNull()) return fail(QStringLiteral("not a picture"));
    done_ = true;
    body_.clear();
    emit loaded(picture);
  });
}

void PictureFetch::fail(const QString& why) {
  if (done_) return;
  done_ = true;
  body_.clear();
  emit failed(why);
}

}  // namespace pelorin::shell
