#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

namespace pelorin::host {

// The texts with which a redirection chain ends when it is not followed to its end.
inline constexpr char kTooManyRedirectionsText[] = "too many redirections";
inline constexpr char kNoFinalAnswerText[] = "the server sent no final answer";

// One HTTP request that follows redirections itself instead of through Qt's redirect policy:
// Qt 6.4 ends a chain of two or more followed redirections with status 100, no headers and a
// missing or partial body, and reports that as a normal end. Here every hop is a reply of its
// own with the manual policy, so whatever is handed on is a real answer.
//
// A hop is followed when the answer is 301, 302, 303, 307 or 308 with a Location, at most
// `maxRedirections` times (0: the redirection itself is the answer), and only when `rule`
// accepts the target. After 303 (except for HEAD), and after 301 or 302 to a POST, the chain
// goes on as GET without body or body headers; every other hop keeps method and body.
// An answer whose status is below 200 when the transfer ends is a failure.
//
// Signals, for the final answer only: headersReady() once its status and headers are known,
// readyRead() as its body arrives, finished() once at the end, also after a failure. Slots
// may call fail() or deleteLater(), never delete the object.
class RedirectingRequest : public QObject {
  Q_OBJECT
 public:
  // Gives nothing when a hop to `target` may be taken, else the reason it may not.
  using HopRule = std::function<QString(const QUrl& target)>;

  RedirectingRequest(QNetworkAccessManager* nam, QNetworkRequest request, QByteArray method, QByteArray body,
                     int maxRedirections, HopRule rule, QObject* parent = nullptr);
  // Stops a transfer still in flight.
  ~RedirectingRequest() override;

  // Read buffer of each hop's reply (0: unlimited).
  void setReadBufferSize(qint64 bytes) { readBufferSize_ = bytes; }
  void start();
  // Ends the transfer for `why` (the first reason given stays); finished() follows from the
  // event loop.
  void fail(const QString& why);

  // The current hop's reply: the final answer once headersReady() came. May be gone after a
  // failure.
  QNetworkReply* reply() const { return reply_; }
  // Why the chain ended early (a refused hop, too many hops, no final answer, fail()); empty
  // otherwise, also when the connection failed (see the reply's error then).
  QString failure() const { return failure_; }
  bool headersKnown() const { return announced_; }
  bool isFinished() const { return finished_; }

 signals:
  void headersReady();
  void readyRead();
  void finished();

 private:
  void send();
  void onMetaData();
  void onReplyReadyRead();
  void onReplyFinished();
  bool isFollowedRedirect(int status) const;
  void follow(int status);
  void dropReply();
  void end();

  QNetworkAccessManager* nam_;
  QNetworkRequest request_;
  QByteArray method_;
  QByteArray body_;
  int maxRedirections_;
  HopRule rule_;
  qint64 readBufferSize_ = 0;
  int hops_ = 0;
  QPointer<QNetworkReply> reply_;
  QString failure_;
  bool announced_ = false;
  bool finished_ = false;
};

}  // namespace pelorin::host
