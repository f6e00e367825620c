/*
 * Looks up newer releases in a JSON feed, downloads their packages, checks the signatures and
 * hands accepted bytes to the installer. check() turns a feed answer into a release handle,
 * download() turns that into a bytes handle, and install() needs both, so the calls go in that
 * order. One Download record carries a package through its first transfer, any resumed ones and
 * the signature check, and finish() closes it. Handles of both kinds come from one counter. State
 * is touched on the object's own thread; just the signature check runs on a worker.
 */
#include "host/services/updater.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThreadPool>
#include <QTimer>

#include "core/logging.h"
#include "host/services/headerrules.h"
#include "host/services/installer.h"
#include "host/services/minisign.h"
#include "host/services/processcontrol.h"
#include "host/services/redirectingrequest.h"
#include "host/services/semver.h"
#include "pelorin/buildconfig.h"

namespace pelorin::host {
namespace {

// Used when the caller's "timeout" is absent, zero or negative.
constexpr int kDefaultCheckTimeoutMs = 30000;
// Measured between pieces of data, not over the whole download, so a slow but steady transfer may
// take as long as it needs.
constexpr int kDownloadStallMs = 30000;
constexpr qint64 kMaxFeedBytes = 1024 * 1024;
// 1 GiB. It is held against the announced length and again against the bytes counted, because an
// answer may announce no length.
constexpr qint64 kMaxPackageBytes = qint64(1) << 30;
// What Qt may hold of a package beyond what this service has taken: without a limit a fast
// sender fills Qt's buffers with a second copy of the package while the UI thread catches up.
constexpr qint64 kPackageReadBufferBytes = 1 << 20;
constexpr int kMaxRedirections = 10;

bool isLoopbackHost(const QString& host) {
  const QString h = host.toLower();
  return h == QLatin1String("localhost") || h == QLatin1String("127.0.0.1") || h == QLatin1String("::1");
}

// A pool of its own lets the destructor wait for verifications without waiting for unrelated work
// in Qt's global pool. All Updater objects share it.
QThreadPool& verifyPool() {
  static QThreadPool pool;
  return pool;
}

}  // namespace

// The state of one package download. It outlives single transfers: a resume replaces `transfer`
// and resets `answered` and `stalled`, while the bytes, total, validator and message index carry
// on. The release entry and the transfer's signal handlers share ownership; during verification
// the release entry is what keeps it alive.
struct Updater::Download {
  qint64 release = 0;
  QUrl url;
  QByteArray signature;
  HostChannel channel;
  HostCallback done;
  qint64 index = 0;      // of the next progress message
  bool started = false;  // "Started" was sent
  qint64 total = -1;     // announced by the first answer; -1 when it said nothing
  bool rangesAccepted = false;
  QByteArray validator;  // the first answer's strong ETag or Last-Modified, for If-Range
  QByteArray bytes;
  int resumes = 0;
  bool answered = false;  // the current transfer's headers were checked
  bool stalled = false;
  // `cancelled` is a request that the next step has to notice; `ended` means finish() has run and
  // the caller has its answer.
  bool cancelled = false;
  bool ended = false;
  // Turns null by itself once the transfer object is deleted, which is how cancel() copes with a
  // download that is already being verified.
  QPointer<RedirectingRequest> transfer;

  // Without a channel the message is dropped. "data" is left out when empty, so a sixth message
  // may read {"index": 5, "message": {"event": "Finished"}}. The index keeps rising across
  // resumes, so a receiver can rely on it for order.
  void send(const QString& event, const QVariantMap& data = {}) {
    if (!channel) return;
    QVariantMap message{{QStringLiteral("event"), event}};
    if (!data.isEmpty()) message.insert(QStringLiteral("data"), data);
    channel(QVariantMap{{QStringLiteral("index"), index++}, {QStringLiteral("message"), message}});
  }
};

// One rule for three places: the feed address in check(), the package address in download(), and
// the redirection targets through the rule built in get(). Plain HTTP to localhost passes only
// with the flag set; a file address fails either way, as it is neither of the two schemes.
bool updateTransportAllowed(const QUrl& url, bool allowLoopbackHttp) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  return scheme == QLatin1String("http") && allowLoopbackHttp && isLoopbackHost(url.host());
}

// The result is looked up as a key in the feed's "platforms" table, so its spelling has to match
// the feed. Any system other than Windows and macOS counts as "linux".
QString UpdaterConfig::buildTarget() {
#if defined(Q_OS_WIN)
  const QString os = QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
  const QString os = QStringLiteral("darwin");
#else
  const QString os = QStringLiteral("linux");
#endif
#if defined(Q_PROCESSOR_X86_64)
  const QString arch = QStringLiteral("x86_64");
#elif defined(Q_PROCESSOR_ARM_64)
  const QString arch = QStringLiteral("aarch64");
#elif defined(Q_PROCESSOR_X86_32)
  const QString arch = QStringLiteral("i686");
#else
  const QString arch = QStringLiteral("unknown");
#endif
  return os + QLatin1Char('-') + arch;
}

// `legacySignatures` is not set here and keeps its default of false, so a configuration from the
// build accepts prehashed signatures only.
UpdaterConfig UpdaterConfig::fromBuild() {
  UpdaterConfig c;
  c.endpoint = QUrl(QString::fromUtf8(build::kReleaseFeedUrl));
  c.publicKey = QByteArray(build::kUpdatePublicKey);
  c.allowLoopbackHttp = build::kAllowLoopbackHttpUpdates;
  c.target = buildTarget();
  c.installerKind = QStringLiteral("appimage");
  c.currentVersion = QString::fromUtf8(build::kVersion);
  return c;
}

Updater::Updater(UpdaterConfig config, std::shared_ptr<Installer> installer, std::shared_ptr<ProcessControl> process,
                 QObject* parent)
    : QObject(parent),
      config_(std::move(config)),
      installer_(std::move(installer)),
      process_(std::move(process)),
      nam_(new QNetworkAccessManager(this)) {
  // Redirections are followed by each transfer itself (RedirectingRequest), never by Qt.
  nam_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

Updater::~Updater() {
  // A verification still running posts its answer to this object; let it finish first.
  verifyPool().waitForDone();
  // The transfers are children of this object and are deleted by the QObject base after the
  // members here are gone. Cutting the connections first keeps a late signal of a download from
  // reaching a half-destroyed Updater.
  for (auto& r : releases_) {
    if (r.download && r.download->transfer) r.download->transfer->disconnect(this);
  }
}

QByteArray Updater::userAgent() {
  return QByteArray(build::kProductName) + "-updater/" + build::kVersion;
}

// Builds a transfer without starting it, so the caller can connect its signals and timers before
// calling start(). The transfer is a child of this object, and the finished handlers release it
// with deleteLater().
RedirectingRequest* Updater::get(const QUrl& url, const QByteArray& accept,
                                 const QList<QPair<QByteArray, QByteArray>>& extra) {
  QNetworkRequest request(url);
  // Extra headers go in first: setRawHeader replaces an earlier value, so a caller's own "Accept"
  // or "User-Agent" gives way to the two set below.
  for (const auto& [name, value] : extra) request.setRawHeader(name, value);
  request.setRawHeader("Accept", accept);
  request.setRawHeader("User-Agent", userAgent());
  const bool allowHttp = config_.allowLoopbackHttp;
  // An empty text lets the target pass; any other text is the reason for refusing it. The flag is
  // captured by value, so the rule does not depend on this object.
  auto rule = [allowHttp](const QUrl& target) {
    return updateTransportAllowed(target, allowHttp) ? QString()
                                                     : QLatin1String(kUpdateInsecureText) + target.toString();
  };
  return new RedirectingRequest(nam_, request, "GET", {}, kMaxRedirections, rule, this);
}

// Answers through `done` exactly once: at once when the address or a header is refused, otherwise
// when the transfer finishes. Timeout and size limit do not answer themselves; they call fail()
// and leave the reply to the finished handler.
void Updater::check(const QVariantMap& options, HostCallback done) {
  if (!updateTransportAllowed(config_.endpoint, config_.allowLoopbackHttp)) {
    done(HostReply::failure(QLatin1String(kUpdateInsecureText) + config_.endpoint.toString()));
    return;
  }
  int timeoutMs = options.value(QStringLiteral("timeout")).toInt();
  if (timeoutMs <= 0) timeoutMs = kDefaultCheckTimeoutMs;
  // The same rules as the HTTP service: nothing a caller passes may end a header line.
  QList<QPair<QByteArray, QByteArray>> extra;
  for (const QVariant& entry : options.value(QStringLiteral("headers")).toList()) {
    const QVariantList pair = entry.toList();
    // value() gives an empty QVariant for a missing index, so a short entry can be read before its
    // size is tested below.
    const QByteArray name = pair.value(0).toString().toLatin1();
    const QByteArray value = pair.value(1).toString().toUtf8();
    if (pair.size() != 2 || !isHttpToken(name) || !isHttpHeaderValue(value)) {
      done(HostReply::failure(QLatin1String(kUpdateInvalidHeaderText)));
      return;
    }
    extra.append({name, value});
  }

  RedirectingRequest* transfer = get(config_.endpoint, "application/json", extra);
  // As a child of the transfer, the timer goes away with it and cannot fire for a check that is
  // over. It runs once and is not restarted by data, so it limits the whole check, redirections
  // included.
  auto* timer = new QTimer(transfer);
  timer->setSingleShot(true);
  connect(timer, &QTimer::timeout, transfer, [transfer] { transfer->fail(QString::fromLatin1(kUpdateTimedOutText)); });
  timer->start(timeoutMs);
  connect(transfer, &RedirectingRequest::readyRead, transfer, [transfer] {
    // Nothing is read from the reply before it finishes, so the bytes available are the whole body
    // so far. Over 1 MiB the check stops instead of buffering on.
    if (transfer->reply()->bytesAvailable() > kMaxFeedBytes) transfer->fail(QString::fromLatin1(kUpdateBadReleaseText));
  });
  connect(transfer, &RedirectingRequest::finished, this, [this, transfer, done = std::move(done)] {
    transfer->deleteLater();
    // The transfer's own reason comes first, because a timeout, an oversized feed or a refused
    // redirection says more than the network error it leaves behind.
    const QString refused = transfer->failure();
    if (!refused.isEmpty()) {
      done(HostReply::failure(refused));
      return;
    }
    QNetworkReply* reply = transfer->reply();
    const QVariant status = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute) : QVariant();
    // No status code means no HTTP answer arrived at all, for example when the host name did not
    // resolve.
    if (!status.isValid()) {
      done(HostReply::failure(reply ? reply->errorString() : QString::fromLatin1(kUpdateBadStatusText)));
      return;
    }
    const QByteArray body = reply->readAll();
    // Qt also reports an error for codes such as 404. Those are left to readFeed(), which answers
    // with the bad-status text; only an error inside a 2xx answer counts as a lost connection.
    if (reply->error() != QNetworkReply::NoError && status.toInt() >= 200 && status.toInt() < 300) {
      // Connection lost in the middle of a successful answer.
      done(HostReply::failure(reply->errorString()));
      return;
    }
    done(readFeed(status.toInt(), body));
  });
  transfer->start();
}

// Turns a feed answer into a reply: success without a value means there is nothing newer, success
// with a record registers a release. Version, notes and date are validated before the versions are
// compared, so a malformed feed is reported even when it offers no update. A current version that
// does not parse is reported the same way.
HostReply Updater::readFeed(int status, const QByteArray& body) {
  if (status == 204) return HostReply::success();
  if (status < 200 || status >= 300) {
    return HostReply::failure(QLatin1String(kUpdateBadStatusText));
  }
  const HostReply bad = HostReply::failure(QLatin1String(kUpdateBadReleaseText));
  QJsonParseError parseError{};
  const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
  if (parseError.error != QJsonParseError::NoError || !doc.isObject()) return bad;
  const QJsonObject release = doc.object();

  const QJsonValue versionValue = release.value(QStringLiteral("version"));
  if (!versionValue.isString()) return bad;
  const auto remote = SemVer::parse(versionValue.toString());
  const auto current = SemVer::parse(config_.currentVersion);
  if (!remote || !current) return bad;

  const QJsonValue notes = release.value(QStringLiteral("notes"));
  if (!notes.isUndefined() && !notes.isNull() && !notes.isString()) return bad;
  const QJsonValue pubDate = release.value(QStringLiteral("pub_date"));
  if (!pubDate.isUndefined() && !pubDate.isNull()) {
    if (!pubDate.isString() || !QDateTime::fromString(pubDate.toString(), Qt::ISODateWithMs).isValid()) {
      return bad;
    }
  }

  QJsonObject entry;
  const QJsonValue platforms = release.value(QStringLiteral("platforms"));
  if (platforms.isObject()) {
    const QJsonObject table = platforms.toObject();
    // The more specific key wins: "linux-x86_64-appimage" is tried before "linux-x86_64".
    const QString preferred = config_.target + QLatin1Char('-') + config_.installerKind;
    if (!config_.installerKind.isEmpty() && table.value(preferred).isObject()) {
      entry = table.value(preferred).toObject();
    } else if (table.value(config_.target).isObject()) {
      entry = table.value(config_.target).toObject();
    } else if (table.contains(config_.target) || table.contains(preferred)) {
      // The platform is listed, but its value is not an object. That is a broken feed, not a
      // missing platform.
      return bad;
    } else if (SemVer::compare(*remote, *current) > 0) {
      // A missing platform matters only for a newer release. Otherwise `entry` stays empty and the
      // version test below returns before it is read.
      return HostReply::failure(QLatin1String(kUpdateMissingPlatformText) + config_.target);
    }
  } else if (!platforms.isUndefined() && !platforms.isNull()) {
    return bad;
  } else {
    entry = release;  // a single package at the top level
  }

  // An equal version compares as 0 and an older one as negative, so a feed offering 1.4.0 or 1.3.9
  // to a running 1.4.0 yields no update and no handle.
  if (SemVer::compare(*remote, *current) <= 0) return HostReply::success();

  const QJsonValue url = entry.value(QStringLiteral("url"));
  const QJsonValue signature = entry.value(QStringLiteral("signature"));
  if (!url.isString() || !signature.isString()) return bad;
  // Only the form of the address is checked here; download() applies the transport rule before it
  // sends a request.
  const QUrl packageUrl(url.toString(), QUrl::StrictMode);
  if (!packageUrl.isValid() || packageUrl.scheme().isEmpty()) return bad;

  // Releases and packages draw from the same counter, so a number names one or the other and a
  // mixed-up handle finds nothing. Entries stay in the table, so a handle from an earlier check
  // keeps working after a new one.
  const qint64 handle = nextId_++;
  releases_.insert(handle, Release{versionValue.toString(), packageUrl, signature.toString().toUtf8(), nullptr});
  QVariantMap record{{QStringLiteral("handle"), handle},
                     {QStringLiteral("currentVersion"), config_.currentVersion},
                     {QStringLiteral("version"), versionValue.toString()},
                     {QStringLiteral("date"), pubDate.isString() ? QVariant(pubDate.toString()) : QVariant()},
                     {QStringLiteral("body"), notes.isString() ? QVariant(notes.toString()) : QVariant()},
                     {QStringLiteral("rawJson"), release.toVariantMap()}};
  return HostReply::success(record);
}

// erase() returns the next iterator, so the loop advances by itself only when it keeps an entry.
void Updater::dropPackagesOf(qint64 release) {
  for (auto it = packages_.begin(); it != packages_.end();) {
    if (it->release == release)
      it = packages_.erase(it);
    else
      ++it;
  }
}

// Everything that can refuse the request is tested before any state changes, so a refused call
// leaves an earlier verified package usable. The key is tested here too, since without one a
// package could be fetched but not verified.
void Updater::download(qint64 handle, HostChannel channel, HostCallback done) {
  auto it = releases_.find(handle);
  if (it == releases_.end()) {
    done(HostReply::failure(QStringLiteral("unknown update handle")));
    return;
  }
  if (it->download) {
    done(HostReply::failure(QStringLiteral("the update is already downloading")));
    return;
  }
  if (config_.publicKey.isEmpty()) {
    done(HostReply::failure(QStringLiteral("no update public key is configured")));
    return;
  }
  if (!updateTransportAllowed(it->url, config_.allowLoopbackHttp)) {
    done(HostReply::failure(QLatin1String(kUpdateInsecureText) + it->url.toString()));
    return;
  }
  // One package per release: the previous download's bytes go before new ones arrive.
  dropPackagesOf(handle);
  auto download = std::make_shared<Download>();
  download->release = handle;
  download->url = it->url;
  download->signature = it->signature;
  download->channel = std::move(channel);
  download->done = std::move(done);
  // Recorded before the transfer starts: this pointer is what makes a second download() of the
  // release fail until finish() clears it.
  it->download = download;
  startTransfer(download);
}

void Updater::startTransfer(const std::shared_ptr<Download>& download) {
  // Identity: the counted bytes are the announced bytes, and a range means the same bytes.
  QList<QPair<QByteArray, QByteArray>> extra{{"Accept-Encoding", "identity"}};
  if (!download->bytes.isEmpty()) {
    // Positions count from zero, so the number of bytes held is also the position of the next one:
    // with 4096 bytes the request is "bytes=4096-".
    extra.append({"Range", "bytes=" + QByteArray::number(download->bytes.size()) + '-'});
    // If the package changed on the server, If-Range makes it send the whole new one with status
    // 200. acceptAnswer() refuses that, so parts of two packages are not joined.
    if (!download->validator.isEmpty()) extra.append({"If-Range", download->validator});
  }
  // Both flags describe one transfer. A leftover `answered` would let a resumed answer through
  // unchecked, and a leftover `stalled` would make a later failure look like a stall.
  download->answered = false;
  download->stalled = false;
  RedirectingRequest* transfer = get(download->url, "application/octet-stream", extra);
  transfer->setReadBufferSize(kPackageReadBufferBytes);
  download->transfer = transfer;
  // A stalled transfer ends after this long without data.
  auto* stall = new QTimer(transfer);
  stall->setSingleShot(true);
  // `stalled` is set before fail() so that onTransferFinished() can tell a stall, which may be
  // resumed, from other failures.
  connect(stall, &QTimer::timeout, transfer, [transfer, weak = std::weak_ptr<Download>(download)] {
    if (auto d = weak.lock()) d->stalled = true;
    transfer->fail(QString::fromLatin1(kUpdateStalledText));
  });
  // Runs from before the start, so connecting, redirections and waiting for the first bytes count
  // as time without data too.
  stall->start(kDownloadStallMs);

  // Checks the headers as soon as they are known, so "Started" does not have to wait for the first
  // data. The result is not needed here: a refusal has already failed the transfer.
  connect(transfer, &RedirectingRequest::headersReady, this, [this, download] { acceptAnswer(download); });
  connect(transfer, &RedirectingRequest::readyRead, this, [this, download, transfer, stall] {
    if (!acceptAnswer(download)) return;
    const QByteArray piece = transfer->reply()->readAll();
    if (piece.isEmpty()) return;
    stall->start(kDownloadStallMs);
    // The sum is tested before appending, so the buffer does not pass the limit or the announced
    // length. With 10000 announced and 9000 held, a piece of 1001 bytes ends the transfer.
    if (download->bytes.size() + piece.size() > kMaxPackageBytes ||
        (download->total >= 0 && download->bytes.size() + piece.size() > download->total)) {
      transfer->fail(QStringLiteral("the update package is too large"));
      return;
    }
    download->bytes.append(piece);
    download->send(QStringLiteral("Progress"), QVariantMap{{QStringLiteral("chunkLength"), qint64(piece.size())}});
  });
  connect(transfer, &RedirectingRequest::finished, this,
          [this, download, transfer] { onTransferFinished(download, transfer); });
  transfer->start();
}

// Called from the headers, data and finished handlers. `answered` makes later calls return at
// once, so each answer is judged once and "Started" is sent once per download. The first answer
// sets length, range support and validator; later ones are only compared with them.
bool Updater::acceptAnswer(const std::shared_ptr<Download>& download) {
  if (download->answered) return true;
  RedirectingRequest* transfer = download->transfer;
  QNetworkReply* reply = transfer ? transfer->reply() : nullptr;
  if (!transfer || !transfer->headersKnown() || !reply || !transfer->failure().isEmpty()) return false;
  const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();

  if (!download->started) {
    if (code < 200 || code >= 300) {
      transfer->fail(QString::fromLatin1(kUpdateDownloadStatusText));
      return false;
    }
    bool ok = false;
    // Without a usable length `total` stays -1. The download still works, but it reports no
    // "contentLength", cannot be resumed, and has only the 1 GiB limit.
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    if (ok && length >= 0) {
      if (length > kMaxPackageBytes) {
        transfer->fail(QStringLiteral("the update package is too large"));
        return false;
      }
      download->total = length;
      download->bytes.reserve(length);  // one block, never a copy while it grows
    }
    download->rangesAccepted = reply->rawHeader("Accept-Ranges").trimmed().toLower() == "bytes";
    const QByteArray etag = reply->rawHeader("ETag").trimmed();
    // If-Range needs a strong validator. An ETag starting with "W/" is weak and promises no
    // identical bytes, so Last-Modified takes its place; if that is missing too, the validator is
    // empty and no If-Range is sent.
    download->validator =
        !etag.isEmpty() && !etag.startsWith("W/") ? etag : reply->rawHeader("Last-Modified").trimmed();
    download->started = true;
    download->answered = true;
    QVariantMap data;
    if (download->total >= 0) data.insert(QStringLiteral("contentLength"), download->total);
    download->send(QStringLiteral("Started"), data);
    return true;
  }

  // A resumed transfer must continue exactly where the bytes end, of the same whole.
  const QByteArray range = reply->rawHeader("Content-Range").trimmed();
  const QByteArray expected = "bytes " + QByteArray::number(download->bytes.size()) + '-' +
                              QByteArray::number(download->total - 1) + '/' + QByteArray::number(download->total);
  // With 4096 of 10000 bytes held, the one accepted range is "bytes 4096-9999/10000"; the last
  // position is inclusive, hence total - 1. A 200 answer would begin again at byte 0, and
  // appending it would spoil the package.
  if (code != 206 || range != expected) {
    qCWarning(lcHost) << "update download: the resumed answer does not continue the package" << code;
    transfer->fail(QString::fromLatin1(kUpdateNotResumedText));
    return false;
  }
  download->answered = true;
  return true;
}

// `total` must be known because the expected Content-Range is built from it, and a complete buffer
// has no next byte to ask for. With three resumes allowed, a package takes four transfers at most.
bool Updater::resumable(const Download& download) const {
  return !download.cancelled && download.rangesAccepted && download.total > 0 && !download.bytes.isEmpty() &&
         download.bytes.size() < download.total && download.resumes < kMaxResumes;
}

// Decides what a finished transfer means, in a fixed order: cancelled, leftover data, resume,
// failure, and at last verification. Resuming comes before the failure texts, so an interruption
// reaches the caller only when it cannot be resumed.
void Updater::onTransferFinished(const std::shared_ptr<Download>& download, RedirectingRequest* transfer) {
  transfer->deleteLater();
  if (download->ended) return;
  if (download->cancelled) {
    finish(download, HostReply::failure(QLatin1String(kRequestCancelledText)));
    return;
  }
  QNetworkReply* reply = transfer->reply();
  const QVariant status = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute) : QVariant();
  const QString refused = transfer->failure();
  const bool httpRefusal = status.isValid() && (status.toInt() < 200 || status.toInt() >= 300);
  // The body of a refused answer is an error page, not package data, so it must not be added to
  // the bytes.
  const bool readable = refused.isEmpty() && !httpRefusal && reply && download->answered;
  if (readable) {
    // Data may still sit in the reply when it finishes. It passes the same size tests as in the
    // data handler.
    const QByteArray rest = reply->readAll();
    if (!rest.isEmpty()) {
      if (download->bytes.size() + rest.size() > kMaxPackageBytes ||
          (download->total >= 0 && download->bytes.size() + rest.size() > download->total)) {
        finish(download, HostReply::failure(QStringLiteral("the update package is too large")));
        return;
      }
      download->bytes.append(rest);
      download->send(QStringLiteral("Progress"), QVariantMap{{QStringLiteral("chunkLength"), qint64(rest.size())}});
    }
  }
  // Broke off on the way: the connection dropped (Qt may report a cut answer as a normal end,
  // short of its length), or no data came for too long.
  const bool shortOfLength = download->total >= 0 && download->bytes.size() < download->total;
  // A stall ends through fail(), which sets a failure text and makes `readable` false, so it needs
  // its own term. A cut connection may show no error: 6000 of 10000 bytes with NoError is still an
  // interruption.
  const bool interrupted =
      download->stalled || (readable && (reply->error() != QNetworkReply::NoError || shortOfLength));
  if (interrupted && resumable(*download)) {
    ++download->resumes;
    qCInfo(lcHost) << "update download interrupted at" << download->bytes.size() << "of" << download->total
                   << "bytes; resuming";
    // The new transfer ends in this method again, so returning without finish() keeps the download
    // open.
    startTransfer(download);
    return;
  }
  if (!refused.isEmpty()) {
    finish(download, HostReply::failure(refused));
    return;
  }
  // A missing reply leaves `status` invalid, so the first test keeps reply->error() from being
  // reached with a null pointer.
  if (!status.isValid() || reply->error() != QNetworkReply::NoError) {
    if (httpRefusal) {
      finish(download, HostReply::failure(QLatin1String(kUpdateDownloadStatusText)));
    } else {
      finish(download,
             HostReply::failure(reply ? reply->errorString() : QString::fromLatin1(kUpdateDownloadStatusText)));
    }
    return;
  }
  if (!acceptAnswer(download)) {
    finish(download, HostReply::failure(QLatin1String(kUpdateDownloadStatusText)));
    return;
  }
  // Reached when a cut answer cannot be resumed, for example because the server did not announce
  // "Accept-Ranges: bytes" or the three resumes are used up.
  if (shortOfLength) {
    finish(download, HostReply::failure(QStringLiteral("the update package ended early")));
    return;
  }
  // "Finished" means that all bytes arrived. The signature is still unchecked, so success is known
  // only from the `done` callback.
  download->send(QStringLiteral("Finished"));
  verify(download);
}

void Updater::verify(const std::shared_ptr<Download>& download) {
  // Verify away from the UI thread; the answer comes back on this object's thread.
  const QByteArray key = config_.publicKey;
  const LegacySignatures legacy = config_.legacySignatures ? LegacySignatures::Accepted : LegacySignatures::Refused;
  // The bytes leave the record and are then shared by the worker and its answer. QByteArray shares
  // its data between copies, so a large package is not duplicated.
  QByteArray bytes = std::move(download->bytes);
  download->bytes = QByteArray();
  const QByteArray signature = download->signature;
  // The worker holds only the bytes; the download itself stays on this thread.
  std::weak_ptr<Download> weak = download;
  // Signature, key and legacy mode are captured by value, so the worker reads no member from
  // another thread. The queued call moves the result back to this object's thread, where the
  // tables may be changed.
  verifyPool().start([this, weak, bytes, signature, key, legacy] {
    const QString why = verifyMinisign(bytes, signature, key, legacy);
    QMetaObject::invokeMethod(
        this,
        [this, weak, bytes, why] {
          const std::shared_ptr<Download> job = weak.lock();
          if (!job) return;
          // A running verification is not interrupted. A cancel during it takes effect here, even
          // when the signature turned out valid.
          if (job->cancelled) {
            finish(job, HostReply::failure(QLatin1String(kRequestCancelledText)));
            return;
          }
          // An empty text from verifyMinisign() means that the signature was accepted.
          if (!why.isEmpty()) {
            qCWarning(lcHost) << "update package refused:" << why;
            finish(job, HostReply::failure(QLatin1String(kUpdateSignatureText) + why));
            return;
          }
          if (!releases_.contains(job->release)) {
            finish(job, HostReply::failure(QStringLiteral("unknown update handle")));
            return;
          }
          dropPackagesOf(job->release);
          const qint64 id = nextId_++;
          packages_.insert(id, Package{job->release, bytes});
          finish(job, HostReply::success(id));
        },
        Qt::QueuedConnection);
  });
}

// The single way out of a started download. `ended` makes a second call harmless, so the caller is
// answered once. The release is freed before `done` runs, so the callback may start a new download
// of it or, as downloadAndInstall() does, install the package straight away.
void Updater::finish(const std::shared_ptr<Download>& download, const HostReply& reply) {
  if (download->ended) return;
  download->ended = true;
  download->bytes = QByteArray();
  auto rel = releases_.find(download->release);
  if (rel != releases_.end() && rel->download == download) rel->download.reset();
  HostCallback done = std::move(download->done);
  download->channel = nullptr;
  if (done) done(reply);
}

void Updater::cancel(qint64 handle, HostCallback done) {
  auto rel = releases_.find(handle);
  if (rel != releases_.end() && rel->download) {
    // A reference of its own, since ending the download makes finish() clear the one in the
    // release entry.
    std::shared_ptr<Download> download = rel->download;
    // Set before fail(), so the finished handler sees a cancellation and does not try to resume.
    download->cancelled = true;
    // A transfer ends through its finished(); a verification through its answer.
    if (download->transfer) download->transfer->fail(QLatin1String(kRequestCancelledText));
    qCInfo(lcHost) << "update download cancelled";
  }
  // Answers the cancel request alone. The download answers its own `done` separately, during
  // verification only once the worker is through.
  done(HostReply::success());
}

void Updater::install(qint64 handle, qint64 bytesHandle, HostCallback done) {
  const auto rel = releases_.constFind(handle);
  const auto pkg = packages_.constFind(bytesHandle);
  // Only packages that passed verification are ever stored under a bytes handle.
  if (rel == releases_.constEnd() || pkg == packages_.constEnd() || pkg->release != handle) {
    done(HostReply::failure(QStringLiteral("no verified package for this update")));
    return;
  }
  if (!installer_) {
    done(HostReply::failure(QStringLiteral("updates cannot be installed on this system")));
    return;
  }
  // An empty text means success. After a failure the package stays stored, so the caller can try
  // again with the same handles and no new download.
  const QString why = installer_->install(pkg->bytes, rel->version);
  if (!why.isEmpty()) {
    done(HostReply::failure(why));
    return;
  }
  packages_.remove(bytesHandle);
  done(HostReply::success());
}

// Chains the three steps, each starting only if the one before succeeded. `done` hears the first
// failure or the final result, not the successes in between. The value passed from download to
// install is the bytes handle.
void Updater::downloadAndInstall(qint64 handle, HostChannel channel, HostCallback done) {
  download(handle, std::move(channel), [this, handle, done](const HostReply& r) {
    if (!r.ok) {
      done(r);
      return;
    }
    install(handle, r.value.toLongLong(), [this, done](const HostReply& installed) {
      // Without a process control the installation's success is the final answer and the program
      // keeps running.
      if (!installed.ok || !process_) {
        done(installed);
        return;
      }
      const QString why = process_->restart();
      done(why.isEmpty() ? HostReply::success()
                         : HostReply::failure(QStringLiteral("the update was installed but the program could not "
                                                             "restart: ") +
                                              why));
    });
  });
}

}  // namespace pelorin::host
