#pragma once

#include <QNetworkCookieJar>
#include <QString>

namespace pelorin::host {

// The one cookie jar of the HTTP service. Every change is written at once to its file
// (atomically, owner-only), and the file is read back when the jar is created, so cookies
// survive a restart. Expired cookies are dropped on load and on save.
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
  void dropExpired();

  QString path_;
  bool batch_ = false;
};

}  // namespace pelorin::host
