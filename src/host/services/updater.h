#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <memory>

#include "host/services/hostreply.h"

class QNetworkAccessManager;

namespace pelorin::host {

class Installer;
class ProcessControl;
class RedirectingRequest;

// Error texts of the update service.
inline constexpr char kUpdateBadStatusText[] = "update endpoint did not respond with a successful status code";
inline constexpr char kUpdateBadReleaseText[] = "Could not fetch a valid release JSON from the remote";
inline constexpr char kUpdateMissingPlatformText[] = "the release feed has no entry for the platform ";
inline constexpr char kUpdateTimedOutText[] = "the update check timed out";
inline constexpr char kUpdateInsecureText[] = "the update address must use HTTPS: ";
inline constexpr char kUpdateDownloadStatusText[] = "update download did not respond with a successful status code";
inline constexpr char kUpdateSignatureText[] = "the update package signature is not valid: ";
inline constexpr char kUpdateInvalidHeaderText[] = "invalid header";
inline constexpr char kUpdateNotResumedText[] = "the interrupted update download could not be resumed";
inline constexpr char kUpdateStalledText[] = "the update download stalled";

struct UpdaterConfig {
  QUrl endpoint;
  QByteArray publicKey;  // Base64 of the two-line minisign public key file
  bool allowLoopbackHttp = false;
  QString target;         // e.g. "linux-x86_64"
  QString installerKind;  // e.g. "appimage"
  QString currentVersion;
  // Whether this channel signs packages the legacy way (the message itself, `minisign -l`).
  // Off: only prehashed signatures are accepted, as `minisign -V -H` checks them.
  bool legacySignatures = false;

  static UpdaterConfig fromBuild();
  // The target of this build: operating system, "-", architecture.
  static QString buildTarget();
};

// Whether the feed or a package may be fetched from `url`: HTTPS always, plain HTTP only on
// loopback and only when the build allows it.
bool updateTransportAllowed(const QUrl& url, bool allowLoopbackHttp);

// The update service: check the release feed, download and verify a package, install it.
class Updater : public QObject {
  Q_OBJECT
 public:
  Updater(UpdaterConfig config, std::shared_ptr<Installer> installer, std::shared_ptr<ProcessControl> process,
          QObject* parent = nullptr);
  ~Updater() override;

  static QByteArray userAgent();

  // Options: "timeout" (ms), "headers" (list of [name, value]; a name that is not an HTTP token
  // or a value with CR, LF or NUL refuses the check with "invalid header"). Result: nothing (no
  // newer release) or a record with "handle", "currentVersion", "version", "date", "body",
  // "rawJson". The feed and the package are fetched with at most 10 redirections, each hop
  // under the transport rule.
  void check(const QVariantMap& options, HostCallback done);
  // Progress messages on `channel`: {"index": n, "message": {"event": ..., "data": {...}}}.
  // Result: the handle of the verified package bytes.
  //
  // The package is asked for with "Accept-Encoding: identity", so the bytes counted are the
  // bytes announced. A transfer that breaks off (a network error, or 30 s without data) after
  // some bytes arrived is resumed with a range request (and If-Range) when the first answer
  // announced its length and "Accept-Ranges: bytes"; at most kMaxResumes times, and only a 206
  // answer that continues exactly where the bytes end is taken. A resume sends no new "Started".
  //
  // The service keeps one verified package per release: a new download of a release drops the
  // package of the previous one (its bytes handle stops working) before it starts, so a retry
  // never holds two copies.
  void download(qint64 handle, HostChannel channel, HostCallback done);
  // Stops the release's download (or its verification): that download fails with
  // kRequestCancelledText and keeps nothing. Answers success also when nothing was running.
  void cancel(qint64 handle, HostCallback done);
  // Puts the verified package in place. It does not restart the program: the caller asks for
  // the restart as a step of its own (process.restart), so a failed restart is told apart from
  // a failed install.
  void install(qint64 handle, qint64 bytesHandle, HostCallback done);
  // Download, install and restart in one call.
  void downloadAndInstall(qint64 handle, HostChannel channel, HostCallback done);

  static constexpr int kMaxResumes = 3;

  const UpdaterConfig& config() const { return config_; }

 private:
  struct Download;
  struct Release {
    QString version;
    QUrl url;
    QByteArray signature;
    std::shared_ptr<Download> download;  // while the package is fetched or verified
  };
  struct Package {
    qint64 release = 0;
    QByteArray bytes;
  };

  RedirectingRequest* get(const QUrl& url, const QByteArray& accept, const QList<QPair<QByteArray, QByteArray>>& extra);
  HostReply readFeed(int status, const QByteArray& body);
  void dropPackagesOf(qint64 release);
  // One GET of the package, from the first byte not yet received.
  void startTransfer(const std::shared_ptr<Download>& download);
  // Whether the current transfer's answer may be read (checks it once its headers are known).
  bool acceptAnswer(const std::shared_ptr<Download>& download);
  void onTransferFinished(const std::shared_ptr<Download>& download, RedirectingRequest* transfer);
  bool resumable(const Download& download) const;
  void verify(const std::shared_ptr<Download>& download);
  void finish(const std::shared_ptr<Download>& download, const HostReply& reply);

  UpdaterConfig config_;
  std::shared_ptr<Installer> installer_;
  std::shared_ptr<ProcessControl> process_;
  QNetworkAccessManager* nam_ = nullptr;
  qint64 nextId_ = 1;
  QHash<qint64, Release> releases_;
  QHash<qint64, Package> packages_;
};

}  // namespace pelorin::host
