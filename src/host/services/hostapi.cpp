/*
 * Turns each typed method into an area, an operation name and a map of arguments, which call()
 * passes to HostServices::invoke(). The operation texts and argument keys have to match what the
 * handlers there read, such as "handle" for updates, "id" for listeners and "target" for the
 * opener.
 */
#include "host/services/hostapi.h"

#include <QCoreApplication>

#include "host/services/hostservices.h"
#include "host/services/permissions.h"

namespace pelorin::host {

void HostApi::call(const char* area, const char* operation, const QVariantMap& args, HostCallback done,
                   HostChannel channel) const {
  if (!host_) {
    // With no host object to post to, the application object serves as the context. Without a
    // callback nothing is posted, and the channel goes unused.
    if (done)
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [done] { done(HostReply::failure(QString::fromLatin1(kNoHostText))); },
          Qt::QueuedConnection);
    return;
  }
  // Callers such as unlisten() pass no callback; a function that does nothing takes its place.
  host_->invoke(
      QLatin1String(area), QLatin1String(operation), args, done ? std::move(done) : [](const HostReply&) {},
      std::move(channel));
}

void HostApi::appVersion(HostCallback done) const {
  call(area::kApplication, "version", {}, std::move(done));
}

void HostApi::listen(const QString& event, HostChannel channel, HostCallback done) const {
  call(area::kEvents, "listen", {{QStringLiteral("event"), event}}, std::move(done), std::move(channel));
}

void HostApi::unlisten(qint64 id) const {
  call(area::kEvents, "unlisten", {{QStringLiteral("id"), id}}, {});
}

void HostApi::currentUrls(HostCallback done) const {
  call(area::kLinks, "get_current", {}, std::move(done));
}

void HostApi::open(const QUrl& target, HostCallback done) const {
  // Percent-encoded text, so that the address survives the trip as a string and parses back to the
  // same URL.
  call(area::kOpener, "open", {{QStringLiteral("target"), target.toString(QUrl::FullyEncoded)}}, std::move(done));
}

void HostApi::exitApp(HostCallback done) const {
  call(area::kCommand, "exit_app", {}, std::move(done));
}

void HostApi::destroyWindow(HostCallback done) const {
  call(area::kWindow, "destroy", {}, std::move(done));
}

void HostApi::restart(HostCallback done) const {
  call(area::kProcess, "restart", {}, std::move(done));
}

void HostApi::checkForUpdate(const QVariantMap& options, HostCallback done) const {
  call(area::kUpdater, "check", options, std::move(done));
}

void HostApi::downloadUpdate(qint64 handle, HostChannel progress, HostCallback done) const {
  call(area::kUpdater, "download", {{QStringLiteral("handle"), handle}}, std::move(done), std::move(progress));
}

void HostApi::cancelUpdate(qint64 handle, HostCallback done) const {
  call(area::kUpdater, "cancel", {{QStringLiteral("handle"), handle}}, std::move(done));
}

void HostApi::installUpdate(qint64 handle, qint64 bytes, HostCallback done) const {
  call(area::kUpdater, "install", {{QStringLiteral("handle"), handle}, {QStringLiteral("bytes"), bytes}},
       std::move(done));
}

}  // namespace pelorin::host
