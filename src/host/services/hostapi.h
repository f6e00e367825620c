#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include "host/services/hostreply.h"

namespace pelorin::host {

class HostServices;

// Typed calls into the host services: one method per operation the UI uses, so callers name
// neither areas nor operations as text. Every call still goes through HostServices::invoke and
// its permission set. Without a host (a UI running outside it) every call fails at once with
// kNoHostText, on the event loop like any other reply.
class HostApi {
 public:
  static constexpr char kNoHostText[] = "no host";

  explicit HostApi(HostServices* host) : host_(host) {}
  bool available() const { return host_ != nullptr; }
  HostServices* services() const { return host_; }

  // application: the program's version text.
  void appVersion(HostCallback done) const;
  // events: a subscription delivers each event on `channel`; the reply's value is its id.
  void listen(const QString& event, HostChannel channel, HostCallback done) const;
  void unlisten(qint64 id) const;
  // links: the scheme URLs the program was started with.
  void currentUrls(HostCallback done) const;
  // opener: an address in the system's default handler.
  void open(const QUrl& target, HostCallback done) const;
  // The program's own command: ends the event loop with status 0.
  void exitApp(HostCallback done) const;
  // window: destroys the calling window.
  void destroyWindow(HostCallback done) const;
  // process: starts a new copy and ends this one.
  void restart(HostCallback done) const;
  // updater: the release feed, the package, the installation (see Updater).
  void checkForUpdate(const QVariantMap& options, HostCallback done) const;
  void downloadUpdate(qint64 handle, HostChannel progress, HostCallback done) const;
  // Stops the update's download or verification (that download then fails).
  void cancelUpdate(qint64 handle, HostCallback done = {}) const;
  void installUpdate(qint64 handle, qint64 bytes, HostCallback done) const;

 private:
  void call(const char* area, const char* operation, const QVariantMap& args, HostCallback done,
            HostChannel channel = {}) const;

  HostServices* host_;
};

}  // namespace pelorin::host
