#pragma once

#include <QHash>
#include <QNetworkCookieJar>
#include <QString>

namespace pelorin::host {

// The one cookie jar of the HTTP service. Every change is written at once to its file
// (atomically, owner-only), and the file is read back when the jar is created, so cookies
// survive a restart. Expired cookies are dropped on load and on save.
//
// The file is one JSON document: each cookie is a record of separate fields (name, value,
// domain, path, expiry, flags) and the host that set it, so no value, however a server shapes
// it, can add attributes or records. On load a record is taken only when the host that set it
// could have set a cookie for its domain. Files of the earlier form (one Set-Cookie line per
// cookie) are still read: a line is taken only when it is exactly what the jar wrote for the
// cookie it describes (so nothing was added behind its path) and its domain could have set it.
class PersistentCookieJar : public QNetworkCookieJar {
  Q_OBJECT
 public:
  // `filePath` defaults to ".cookies" in the per-user data folder.
  explicit PersistentCookieJar(QString filePath = defaultPath(), QObject* parent = nullptr);

  static QString defaultPath();
  QString filePath() const { return path_; }

  bool insertCookie(const QNetworkCookie& cookie) override;
  bool updateCookie(const QNetworkCookie& cookie) override;
  bool deleteCookie(const QNetworkCookie& cookie) override;
  bool setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) override;

  // Writes the jar to its file; returns false when the file could not be written.
  bool save();

 private:
  void load();
  QList<QNetworkCookie> readRecords(const QByteArray& text);
  QList<QNetworkCookie> readLines(const QByteArray& text);
  bool couldHaveSet(const QNetworkCookie& cookie, const QString& origin) const;
  void dropExpired();
  // Runs `change`, writing the file once at the end of the outermost change that altered the jar.
  template <typename Change>
  bool batched(Change change);

  QString path_;
  bool batch_ = false;
  bool dirty_ = false;
  QString setter_;                   // the host whose answer is being taken in, if any
  QHash<QString, QString> origins_;  // cookie identity -> the host that set it
};

}  // namespace pelorin::host
