#include "host/services/cookiejar.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QNetworkCookie>
#include <QSaveFile>

#include "core/logging.h"
#include "core/paths.h"

namespace pelorin::host {
namespace {
constexpr qint64 kMaxCookieFileBytes = 4 * 1024 * 1024;
}

PersistentCookieJar::PersistentCookieJar(QString filePath, QObject* parent)
    : QNetworkCookieJar(parent), path_(std::move(filePath)) {
  load();
}

QString PersistentCookieJar::defaultPath() {
  return core::dataDir() + QStringLiteral("/.cookies");
}

void PersistentCookieJar::load() {
  QFile file(path_);
  if (!file.exists()) return;
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxCookieFileBytes) {
    qCWarning(lcHost) << "cookie file could not be read; starting with an empty jar";
    return;
  }
  QList<QNetworkCookie> cookies;
  const QList<QByteArray> lines = file.readAll().split('\n');
  for (const QByteArray& line : lines) {
    if (line.trimmed().isEmpty()) continue;
    const QList<QNetworkCookie> parsed = QNetworkCookie::parseCookies(line);
    // Only complete records (with domain and path) are taken back.
    for (const QNetworkCookie& c : parsed) {
      if (!c.domain().isEmpty() && !c.path().isEmpty()) cookies.append(c);
    }
  }
  setAllCookies(cookies);
  dropExpired();
}

void PersistentCookieJar::dropExpired() {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  QList<QNetworkCookie> kept;
  for (const QNetworkCookie& c : allCookies()) {
    if (c.isSessionCookie() || c.expirationDate() > now) kept.append(c);
  }
  setAllCookies(kept);
}

bool PersistentCookieJar::save() {
  dropExpired();
  QByteArray text;
  for (const QNetworkCookie& c : allCookies()) {
    text += c.toRawForm(QNetworkCookie::Full);
    text += '\n';
  }
  const bool existed = QFile::exists(path_);
  QSaveFile file(path_);
  if (!file.open(QIODevice::WriteOnly)) {
    qCWarning(lcHost) << "cookie file could not be opened for writing";
    return false;
  }
  file.write(text);
  if (!file.commit()) {
    qCWarning(lcHost) << "cookie file could not be written";
    return false;
  }
  if (!existed || (QFileInfo(path_).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                     QFileDevice::WriteGroup | QFileDevice::WriteOther))) {
    core::makeFilePrivate(path_);
  }
  return true;
}

bool PersistentCookieJar::insertCookie(const QNetworkCookie& cookie) {
  const bool changed = QNetworkCookieJar::insertCookie(cookie);
  if (changed && !batch_) save();
  return changed;
}

bool PersistentCookieJar::updateCookie(const QNetworkCookie& cookie) {
  const bool changed = QNetworkCookieJar::updateCookie(cookie);
  if (changed && !batch_) save();
  return changed;
}

bool PersistentCookieJar::deleteCookie(const QNetworkCookie& cookie) {
  const bool changed = QNetworkCookieJar::deleteCookie(cookie);
  if (changed && !batch_) save();
  return changed;
}

bool PersistentCookieJar::setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) {
  batch_ = true;
  const bool changed = QNetworkCookieJar::setCookiesFromUrl(cookies, url);
  batch_ = false;
  if (changed) save();
  return changed;
}

}  // namespace pelorin::host
