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

constexpr int kDefaultCheckTimeoutMs = 30000;
constexpr int kDownloadStallMs = 30000;
constexpr qint64 kMaxFeedBytes = 1024 * 1024;
constexpr qint64 kMaxPackageBytes = qint64(1) << 30;
constexpr int kMaxRedirections = 10;

bool isLoopbackHost(const QString& host) {
  const QString h = host.toLower();
  return h == QLatin1String("localhost") || h == QLatin1String("127.0.0.1") || h == QLatin1String("::1");
}

QThreadPool& verifyPool() {
  static QThreadPool pool;
  return pool;
}

}  // namespace

bool updateTransportAllowed(const QUrl& url, bool allowLoopbackHttp) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  return scheme == QLatin1String("http") && allowLoopbackHttp && isLoopbackHost(url.host());
}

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
  for (auto& r : releases_) {
    if (r.download) r.download->disconnect(this);
  }
}

QByteArray Updater::userAgent() {
  return QByteArray(build::kProductName) + "-updater/" + build::kVersion;
}

RedirectingRequest* Updater::get(const QUrl& url, const QByteArray& accept,
                                 const QList<QPair<QByteArray, QByteArray>>& extra) {
  QNetworkRequest request(url);
  for (const auto& [name, value] : extra) request.setRawHeader(name, value);
  request.setRawHeader("Accept", accept);
  request.setRawHeader("User-Agent", userAgent());
  const bool allowHttp = config_.allowLoopbackHttp;
  auto rule = [allowHttp](const QUrl& target) {
    return updateTransportAllowed(target, allowHttp) ? QString()
                                                     : QLatin1String(kUpdateInsecureText) + target.toString();
  };
  return new RedirectingRequest(nam_, request, "GET", {}, kMaxRedirections, rule, this);
}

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
    const QByteArray name = pair.value(0).toString().toLatin1();
    const QByteArray value = pair.value(1).toString().toUtf8();
    if (pair.size() != 2 || !isHttpToken(name) || !isHttpHeaderValue(value)) {
      done(HostReply::failure(QLatin1String(kUpdateInvalidHeaderText)));
      return;
    }
    extra.append({name, value});
  }

  RedirectingRequest* transfer = get(config_.endpoint, "application/json", extra);
  auto* timer = new QTimer(transfer);
  timer->setSingleShot(true);
  connect(timer, &QTimer::timeout, transfer, [transfer] { transfer->fail(QString::fromLatin1(kUpdateTimedOutText)); });
  timer->start(timeoutMs);
  connect(transfer, &RedirectingRequest::readyRead, transfer, [transfer] {
    if (transfer->reply()->bytesAvailable() > kMaxFeedBytes) transfer->fail(QString::fromLatin1(kUpdateBadReleaseText));
  });
  connect(transfer, &RedirectingRequest::finished, this, [this, transfer, done = std::move(done)] {
    transfer->deleteLater();
    const QString refused = transfer->failure();
    if (!refused.isEmpty()) {
      done(HostReply::failure(refused));
      return;
    }
    QNetworkReply* reply = transfer->reply();
    const QVariant status = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute) : QVariant();
    if (!status.isValid()) {
      done(HostReply::failure(reply ? reply->errorString() : QString::fromLatin1(kUpdateBadStatusText)));
      return;
    }
    const QByteArray body = reply->readAll();
    if (reply->error() != QNetworkReply::NoError && status.toInt() >= 200 && status.toInt() < 300) {
      // Connection lost in the middle of a successful answer.
      done(HostReply::failure(reply->errorString()));
      return;
    }
    done(readFeed(status.toInt(), body));
  });
  transfer->start();
}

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
    const QString preferred = config_.target + QLatin1Char('-') + config_.installerKind;
    if (!config_.installerKind.isEmpty() && table.value(preferred).isObject()) {
      entry = table.value(preferred).toObject();
    } else if (table.value(config_.target).isObject()) {
      entry = table.value(config_.target).toObject();
    } else if (table.contains(config_.target) || table.contains(preferred)) {
      return bad;
    } else if (SemVer::compare(*remote, *current) > 0) {
      return HostReply::failure(QLatin1String(kUpdateMissingPlatformText) + config_.target);
    }
  } else if (!platforms.isUndefined() && !platforms.isNull()) {
    return bad;
  } else {
    entry = release;  // a single package at the top level
  }

  if (SemVer::compare(*remote, *current) <= 0) return HostReply::success();

  const QJsonValue url = entry.value(QStringLiteral("url"));
  const QJsonValue signature = entry.value(QStringLiteral("signature"));
  if (!url.isString() || !signature.isString()) return bad;
  const QUrl packageUrl(url.toString(), QUrl::StrictMode);
  if (!packageUrl.isValid() || packageUrl.scheme().isEmpty()) return bad;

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

  struct State {
    qint64 index = 0;
    bool started = false;
    QByteArray bytes;
  };
  auto state = std::make_shared<State>();
  auto emitMessage = [channel, state](const QString& event, const QVariantMap& data) {
    if (!channel) return;
    QVariantMap message{{QStringLiteral("event"), event}};
    if (!data.isEmpty()) message.insert(QStringLiteral("data"), data);
    channel(QVariantMap{{QStringLiteral("index"), state->index++}, {QStringLiteral("message"), message}});
  };

  RedirectingRequest* transfer = get(it->url, "application/octet-stream", {});
  // A stalled transfer ends after this long without data.
  auto* stall = new QTimer(transfer);
  stall->setSingleShot(true);
  connect(stall, &QTimer::timeout, transfer,
          [transfer] { transfer->fail(QStringLiteral("the update download stalled")); });
  stall->start(kDownloadStallMs);
  it->download = transfer;

  auto startIfReady = [transfer, state, emitMessage]() -> bool {
    if (state->started) return true;
    QNetworkReply* reply = transfer->reply();
    if (!transfer->headersKnown() || !reply) return false;
    const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (code < 200 || code >= 300) {
      transfer->fail(QString::fromLatin1(kUpdateDownloadStatusText));
      return false;
    }
    state->started = true;
    QVariantMap data;
    bool ok = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    if (ok && length >= 0) data.insert(QStringLiteral("contentLength"), length);
    emitMessage(QStringLiteral("Started"), data);
    return true;
  };
  connect(transfer, &RedirectingRequest::headersReady, this, [startIfReady] { startIfReady(); });
  connect(transfer, &RedirectingRequest::readyRead, this, [transfer, state, stall, startIfReady, emitMessage] {
    if (!startIfReady()) return;
    const QByteArray piece = transfer->reply()->readAll();
    if (piece.isEmpty()) return;
    stall->start(kDownloadStallMs);
    if (state->bytes.size() + piece.size() > kMaxPackageBytes) {
      transfer->fail(QStringLiteral("the update package is too large"));
      return;
    }
    state->bytes.append(piece);
    emitMessage(QStringLiteral("Progress"), QVariantMap{{QStringLiteral("chunkLength"), qint64(piece.size())}});
  });
  connect(
      transfer, &RedirectingRequest::finished, this,
      [this, handle, transfer, state, startIfReady, emitMessage, done = std::move(done)] {
        transfer->deleteLater();
        auto rel = releases_.find(handle);
        if (rel != releases_.end()) rel->download = nullptr;
        const QString refused = transfer->failure();
        if (!refused.isEmpty()) {
          done(HostReply::failure(refused));
          return;
        }
        QNetworkReply* reply = transfer->reply();
        const QVariant status = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute) : QVariant();
        if (!status.isValid() || reply->error() != QNetworkReply::NoError) {
          if (status.isValid() && (status.toInt() < 200 || status.toInt() >= 300)) {
            done(HostReply::failure(QLatin1String(kUpdateDownloadStatusText)));
          } else {
            done(HostReply::failure(reply ? reply->errorString() : QString::fromLatin1(kUpdateDownloadStatusText)));
          }
          return;
        }
        if (!startIfReady()) {
          done(HostReply::failure(QLatin1String(kUpdateDownloadStatusText)));
          return;
        }
        const QByteArray rest = reply->readAll();
        if (!rest.isEmpty()) {
          state->bytes.append(rest);
          emitMessage(QStringLiteral("Progress"), QVariantMap{{QStringLiteral("chunkLength"), qint64(rest.size())}});
        }
        emitMessage(QStringLiteral("Finished"), {});
        if (rel == releases_.end()) {
          done(HostReply::failure(QStringLiteral("unknown update handle")));
          return;
        }
        // Verify away from the UI thread; the answer comes back on this object's thread.
        const QByteArray signature = rel->signature;
        const QByteArray key = config_.publicKey;
        const LegacySignatures legacy =
            config_.legacySignatures ? LegacySignatures::Accepted : LegacySignatures::Refused;
        QByteArray bytes = std::move(state->bytes);
        verifyPool().start([this, handle, bytes, signature, key, legacy, done] {
          const QString why = verifyMinisign(bytes, signature, key, legacy);
          QMetaObject::invokeMethod(
              this,
              [this, handle, bytes, why, done] {
                if (!why.isEmpty()) {
                  qCWarning(lcHost) << "update package refused:" << why;
                  done(HostReply::failure(QLatin1String(kUpdateSignatureText) + why));
                  return;
                }
                const qint64 id = nextId_++;
                packages_.insert(id, Package{handle, bytes});
                done(HostReply::success(id));
              },
              Qt::QueuedConnection);
        });
      });
  transfer->start();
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
  const QString why = installer_->install(pkg->bytes, rel->version);
  if (!why.isEmpty()) {
    done(HostReply::failure(why));
    return;
  }
  packages_.remove(bytesHandle);
  if (process_) {
    const QString restartWhy = process_->restart();
    if (!restartWhy.isEmpty()) {
      done(HostReply::failure(QStringLiteral("the update was installed but the program could not "
                                             "restart: ") +
                              restartWhy));
      return;
    }
  }
  done(HostReply::success());
}

void Updater::downloadAndInstall(qint64 handle, HostChannel channel, HostCallback done) {
  download(handle, std::move(channel), [this, handle, done](const HostReply& r) {
    if (!r.ok) {
      done(r);
      return;
    }
    install(handle, r.value.toLongLong(), done);
  });
}

}  // namespace pelorin::host
