#pragma once

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QUrl>

namespace pelorin::host {
class HostServices;
class HttpFetch;
}  // namespace pelorin::host

namespace pelorin::shell {

// One picture (the operator's avatar, a robot's portrait) fetched the way the console fetches
// pictures: through the host's HTTP service, whose address scope applies (an address outside it
// is refused there, whoever named it), without cookies, at most kMaxBytes of body, decoded from
// any format Qt reads. It reports once, loaded() or failed(), always after start() has returned;
// deleting it earlier cancels the request (from its own signals, only with deleteLater()).
// Without a host every picture fails.
class PictureFetch final : public QObject {
  Q_OBJECT
 public:
  static constexpr qsizetype kMaxBytes = 4 * 1024 * 1024;

  PictureFetch(host::HostServices* host, QUrl url, QObject* parent = nullptr);
  ~PictureFetch() override;

  const QUrl& url() const { return url_; }
  void start();

 signals:
  void loaded(const QPixmap& picture);
  // `why` is safe to log (no body, no credentials).
  void failed(const QString& why);

 private:
  void fail(const QString& why);
  void readNext();

  QPointer<host::HostServices> host_;
  QUrl url_;
  QPointer<host::HttpFetch> fetch_;
  QByteArray body_;
  bool started_ = false;
  bool done_ = false;
};

}  // namespace pelorin::shell
