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
  void download(qint64 handle, HostChannel channel, HostCallback done);
  void install(qint64 handle, qint64 bytesHandle, HostCallback done);
  void downloadAndInstall(qint64 handle, HostChannel channel, HostCallback done);

  const UpdaterConfig& config() const { return config_; }

 private:
  struct Release {
    QString version;
    QUrl url;
    QByteArray signature;
    QPointer<RedirectingRequest> download;
  };
  struct Package {
    qint64 release = 0;
    QByteArray bytes;
  };

  RedirectingRequest* get(const QUrl& url, const QByteArray& accept, const QList<QPair<QByteArray, QByteArray>>& extra);
  HostReply readFeed(int status, const QByteArray& body);

  UpdaterConfig config_;
  std::shared_ptr<Installer> installer_;
  std::shared_ptr<ProcessControl> process_;
  QNetworkAccessManager* nam_ = nullptr;
  qint64 nextId_ = 1;
  QHash<qint64, Release> releases_;
  QHash<qint64, Package> packages_;
};

}  // namespace pelorin::host
