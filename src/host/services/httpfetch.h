#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>

namespace pelorin::host {

class HostServices;

struct FetchRequest {
  QString method = QStringLiteral("GET");
  QUrl url;
  QList<QPair<QString, QString>> headers;
  QByteArray body;
  bool omitCredentials = false;  // send and keep no cookies for this request
};

struct FetchResponse {
  int status = 0;
  QString statusText;
  QUrl url;
  QList<QPair<QString, QString>> headers;
  bool hasBody = false;  // false for 101, 103, 204, 205 and 304

  bool ok() const { return status >= 200 && status < 300; }
  // The first value of a header (case-insensitive name), or an empty string.
  QString header(const QString& name) const;
};

// The UI-side wrapper of the HTTP request service: the usual request/response model over the
// host calls. The body streams on demand: each read() asks the host for one more chunk.
// abort() fails the call with "Request cancelled" at whatever stage it is: before creation at
// once, after creation by cancelling the request, while the body streams by failing the body
// and cancelling it.
class HttpFetch : public QObject {
  Q_OBJECT
 public:
  struct Result {
    bool ok = false;
    QString error;
    FetchResponse response;
  };
  struct Chunk {
    bool ok = false;
    QString error;
    QByteArray data;
    bool end = false;
  };

  HttpFetch(HostServices* host, FetchRequest request, QObject* parent = nullptr);
  ~HttpFetch() override;

  // The arguments of the host's create call; "data" is absent when the body is empty.
  static QVariantMap createArgs(const FetchRequest& request);
  static bool statusHasBody(int status);

  // Sends the request; `done` is called once with the response head or the failure.
  void send(std::function<void(const Result&)> done);
  // Reads the next piece of the body (only after a successful send).
  void read(std::function<void(const Chunk&)> done);
  // Reads the whole remaining body.
  void readAll(std::function<void(bool ok, const QByteArray& body, const QString& error)> done);
  void abort();

  const FetchResponse& response() const { return response_; }

 private:
  enum class Stage { Idle, Creating, Sending, Streaming, Done };
  void failSend(const QString& error);
  void releaseBody();

  QPointer<HostServices> host_;
  FetchRequest request_;
  Stage stage_ = Stage::Idle;
  bool aborted_ = false;
  qint64 requestId_ = 0;
  qint64 responseId_ = 0;
  FetchResponse response_;
  QString bodyError_;  // set when a body read failed; later reads fail the same way
  std::function<void(const Result&)> sendDone_;
  std::function<void(const Chunk&)> readDone_;
};

}  // namespace pelorin::host
