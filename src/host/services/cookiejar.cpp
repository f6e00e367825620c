/*
 * Keeps cookies in Qt's in-memory jar and mirrors them to a JSON file, with a side table of the
 * host that set each one. Loading parses either file form, drops what its setter could not have
 * set, and fills the jar through setAllCookies(), which goes past the overrides and so triggers no
 * write. Later changes come in through the overrides, which nest because the base class calls back
 * into them; batched() folds such a nest into one save(). The setting host travels from
 * setCookiesFromUrl() to insertCookie() in setter_.
 */
#include "host/services/cookiejar.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QSaveFile>

#include <utility>

#include "core/logging.h"
#include "core/paths.h"

namespace pelorin::host {
namespace {

constexpr qint64 kMaxCookieFileBytes = 4 * 1024 * 1024;
// Selects readRecords() in load(); a file with any other marker goes to readLines().
constexpr char kFormat[] = "pelorin-cookies";
constexpr int kFormatVersion = 1;

// Name, domain and path identify a cookie (as QNetworkCookie::hasSameIdentifier() compares).
QString identity(const QNetworkCookie& c) {
  // The length prefixes keep the parts apart: name "ab", domain "x.org" and path "/" give
  // "2:ab5:x.org/". The path needs no length because it runs to the end.
  const QString name = QString::fromLatin1(c.name());
  return QString::number(name.size()) + QLatin1Char(':') + name + QString::number(c.domain().size()) +
         QLatin1Char(':') + c.domain() + c.path();
}

QString domainHost(const QNetworkCookie& c) {
  return c.domain().startsWith(QLatin1Char('.')) ? c.domain().mid(1) : c.domain();
}

// Who set a cookie whose record does not say: the host itself for a host-only cookie, else a
// host inside its domain (which no host may do for a public suffix such as ".com").
QString assumedSetter(const QNetworkCookie& c) {
  return c.domain().startsWith(QLatin1Char('.')) ? QStringLiteral("www") + c.domain() : c.domain();
}

QString sameSiteText(QNetworkCookie::SameSite s) {
  switch (s) {
    case QNetworkCookie::SameSite::None:
      return QStringLiteral("None");
    case QNetworkCookie::SameSite::Lax:
      return QStringLiteral("Lax");
    case QNetworkCookie::SameSite::Strict:
      return QStringLiteral("Strict");
    case QNetworkCookie::SameSite::Default:
      // No text for the default policy: save() then leaves the field out, and a record without it
      // loads with the default again.
      break;
  }
  return {};
}

}  // namespace

PersistentCookieJar::PersistentCookieJar(QString filePath, QObject* parent)
    : QNetworkCookieJar(parent), path_(std::move(filePath)) {
  load();
}

QString PersistentCookieJar::defaultPath() {
  return core::dataDir() + QStringLiteral("/.cookies");
}

bool PersistentCookieJar::couldHaveSet(const QNetworkCookie& cookie, const QString& origin) const {
  // An empty path fails here too.
  if (!cookie.path().startsWith(QLatin1Char('/'))) return false;
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setHost(origin);
  url.setPath(QStringLiteral("/"));
  const QString host = url.host();
  // For origin "a.x.org", the domains "a.x.org" and "x.org" pass the next test, while "b.x.org"
  // and "y.a.x.org" fail. The dot put before the domain keeps host "notx.org" from matching
  // "x.org".
  const QString domain = domainHost(cookie);
  if (!url.isValid() || host.isEmpty() || domain.isEmpty()) return false;
  // The host itself or a domain above it, never a sibling or one below ...
  if (host.compare(domain, Qt::CaseInsensitive) != 0 &&
      !host.endsWith(QLatin1Char('.') + domain, Qt::CaseInsensitive)) {
    return false;
  }
  // ... and not a public suffix such as "com" or "co.uk".
  return validateCookie(cookie, url);
}

void PersistentCookieJar::load() {
  QFile file(path_);
  // A first start has no file yet, so this case is not logged.
  if (!file.exists()) return;
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxCookieFileBytes) {
    qCWarning(lcHost) << "cookie file could not be read; starting with an empty jar";
    return;
  }
  const QByteArray text = file.readAll();
  const QJsonDocument doc = QJsonDocument::fromJson(text);
  // Text that is not a JSON object, as in the earlier form, makes this false and is read line by
  // line.
  const bool records = doc.isObject() && doc.object().value(QStringLiteral("format")).toString() == kFormat;
  setAllCookies(records ? readRecords(text) : readLines(text));
  dropExpired();
}

QList<QNetworkCookie> PersistentCookieJar::readRecords(const QByteArray& text) {
  const QJsonObject root = QJsonDocument::fromJson(text).object();
  QList<QNetworkCookie> cookies;
  int dropped = 0;
  for (const QJsonValue& entry : root.value(QStringLiteral("cookies")).toArray()) {
    // An entry that is not an object yields an empty one; its fields are undefined and the type
    // test below drops it.
    const QJsonObject r = entry.toObject();
    const QJsonValue name = r.value(QStringLiteral("name")), value = r.value(QStringLiteral("value")),
                     domain = r.value(QStringLiteral("domain")), path = r.value(QStringLiteral("path")),
                     origin = r.value(QStringLiteral("origin")), expires = r.value(QStringLiteral("expires"));
    QNetworkCookie c(name.toString().toLatin1(), value.toString().toLatin1());
    c.setDomain(domain.toString());
    c.setPath(path.toString());
    c.setSecure(r.value(QStringLiteral("secure")).toBool());
    c.setHttpOnly(r.value(QStringLiteral("httpOnly")).toBool());
    const QString sameSite = r.value(QStringLiteral("sameSite")).toString();
    if (sameSite == QLatin1String("None")) c.setSameSitePolicy(QNetworkCookie::SameSite::None);
    if (sameSite == QLatin1String("Lax")) c.setSameSitePolicy(QNetworkCookie::SameSite::Lax);
    if (sameSite == QLatin1String("Strict")) c.setSameSitePolicy(QNetworkCookie::SameSite::Strict);
    // The conversions above turn a wrong type into empty text, so the types are tested on the JSON
    // values themselves.
    bool ok = name.isString() && value.isString() && domain.isString() && path.isString() && origin.isString();
    // A record without an expiry is a session cookie. One whose date does not parse is dropped,
    // because an invalid date would turn it into a session cookie.
    if (ok && !expires.isUndefined()) {
      const QDateTime when = QDateTime::fromString(expires.toString(), Qt::ISODateWithMs);
      ok = when.isValid();
      c.setExpirationDate(when);
    }
    if (!ok || !couldHaveSet(c, origin.toString())) {
      ++dropped;
      continue;
    }
    origins_.insert(identity(c), origin.toString());
    cookies.append(c);
  }
  if (dropped > 0) qCWarning(lcHost) << "cookie file: dropped" << dropped << "records that do not hold";
  return cookies;
}

QList<QNetworkCookie> PersistentCookieJar::readLines(const QByteArray& text) {
  QList<QNetworkCookie> cookies;
  int dropped = 0;
  for (const QByteArray& line : text.split('\n')) {
    // A closing newline leaves an empty last part, which must not count as dropped.
    if (line.trimmed().isEmpty()) continue;
    const QList<QNetworkCookie> parsed = QNetworkCookie::parseCookies(line);
    // The jar wrote exactly toRawForm(Full) per line: anything else was added behind a value.
    if (parsed.size() != 1 || parsed.first().toRawForm(QNetworkCookie::Full) != line ||
        !couldHaveSet(parsed.first(), assumedSetter(parsed.first()))) {
      ++dropped;
      continue;
    }
    // No setter is recorded for these; save() falls back to assumedSetter(), the same host that
    // was tested here.
    cookies.append(parsed.first());
  }
  if (dropped > 0) qCWarning(lcHost) << "cookie file: dropped" << dropped << "records that do not hold";
  return cookies;
}

// Replaces the list as a whole through setAllCookies(), which does not run deleteCookie() or mark
// the jar dirty, so save() can call this without starting another save.
void PersistentCookieJar::dropExpired() {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  QList<QNetworkCookie> kept;
  for (const QNetworkCookie& c : allCookies()) {
    // Session cookies have no date to compare and stay; save() writes them as well.
    if (c.isSessionCookie() || c.expirationDate() > now) kept.append(c);
  }
  setAllCookies(kept);
}

bool PersistentCookieJar::save() {
  dropExpired();
  QJsonArray records;
  for (const QNetworkCookie& c : allCookies()) {
    QJsonObject r{{QStringLiteral("name"), QString::fromLatin1(c.name())},
                  {QStringLiteral("value"), QString::fromLatin1(c.value())},
                  {QStringLiteral("domain"), c.domain()},
                  {QStringLiteral("path"), c.path()},
                  {QStringLiteral("origin"), origins_.value(identity(c), assumedSetter(c))}};
    if (!c.isSessionCookie()) {
      // The same format that readRecords() parses; UTC keeps the text independent of the local
      // time zone.
      r.insert(QStringLiteral("expires"), c.expirationDate().toUTC().toString(Qt::ISODateWithMs));
    }
    if (c.isSecure()) r.insert(QStringLiteral("secure"), true);
    if (c.isHttpOnly()) r.insert(QStringLiteral("httpOnly"), true);
    const QString sameSite = sameSiteText(c.sameSitePolicy());
    if (!sameSite.isEmpty()) r.insert(QStringLiteral("sameSite"), sameSite);
    records.append(r);
  }
  const QJsonObject root{{QStringLiteral("format"), QLatin1String(kFormat)},
                         {QStringLiteral("version"), kFormatVersion},
                         {QStringLiteral("cookies"), records}};
  // Asked before the commit, since after it the file exists either way.
  const bool existed = QFile::exists(path_);
  QSaveFile file(path_);
  if (!file.open(QIODevice::WriteOnly)) {
    qCWarning(lcHost) << "cookie file could not be opened for writing";
    return false;
  }
  file.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
  // commit() also fails when the write() before it failed, so that result needs no test of its
  // own. The previous file then stays in place.
  if (!file.commit()) {
    qCWarning(lcHost) << "cookie file could not be written";
    return false;
  }
  // QSaveFile carries an existing file's permissions over to its replacement, so only a new file,
  // or one that group or others can read or write, needs tightening.
  if (!existed || (QFileInfo(path_).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                     QFileDevice::WriteGroup | QFileDevice::WriteOther))) {
    core::makeFilePrivate(path_);
  }
  return true;
}

// Nested calls find batch_ set and leave the saving to the outermost one. For example,
// setCookiesFromUrl() with three new cookies runs insertCookie() three times, each with a
// deleteCookie() inside, and the file is written once.
template <typename Change>
bool PersistentCookieJar::batched(Change change) {
  const bool outer = !batch_;
  batch_ = true;
  const bool changed = change();
  if (outer) {
    batch_ = false;
    // dirty_ decides, not the returned value: inserting an already expired cookie returns false,
    // yet the base class has deleted the older copy, and that has to reach the file.
    if (std::exchange(dirty_, false)) save();
  }
  return changed;
}

bool PersistentCookieJar::insertCookie(const QNetworkCookie& cookie) {
  return batched([&] {
    // The base class deletes an older copy first (through deleteCookie()).
    const bool changed = QNetworkCookieJar::insertCookie(cookie);
    if (changed) {
      // Must follow the base call, whose deleteCookie() removes the entry of the same identity.
      // setter_ is empty when a cookie is inserted outside setCookiesFromUrl().
      origins_.insert(identity(cookie), setter_.isEmpty() ? assumedSetter(cookie) : setter_);
      dirty_ = true;
    }
    return changed;
  });
}

bool PersistentCookieJar::updateCookie(const QNetworkCookie& cookie) {
  // Needs no bookkeeping of its own: the base class deletes the old copy and inserts the new one
  // through the overrides, which maintain origins_ and dirty_.
  return batched([&] { return QNetworkCookieJar::updateCookie(cookie); });
}

bool PersistentCookieJar::deleteCookie(const QNetworkCookie& cookie) {
  return batched([&] {
    const bool changed = QNetworkCookieJar::deleteCookie(cookie);
    if (changed) {
      origins_.remove(identity(cookie));
      dirty_ = true;
    }
    return changed;
  });
}

bool PersistentCookieJar::setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) {
  return batched([&] {
    // Set before the base call, which hands accepted cookies to insertCookie(), and cleared after
    // it so that later direct insertions are not credited to this host.
    setter_ = url.host();
    const bool changed = QNetworkCookieJar::setCookiesFromUrl(cookies, url);
    setter_.clear();
    return changed;
  });
}

}  // namespace pelorin::host
