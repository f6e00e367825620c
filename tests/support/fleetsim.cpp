/*
 * Starts the simulator as a child process on six neighbouring ports and talks to its control API
 * over HTTP. start() picks the ports, launches the script and waits for its ready file; after that
 * call() can be used, and token() and requests() are built on it. Calls block the test until the
 * answer is in. The destructor stops the process.
 */
#include "fleetsim.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QThread>
#include <QUrlQuery>

namespace {

bool portsFree(int base, int count) {
  // Each probe closes at the end of its round, leaving the port free for the simulator to bind.
  for (int i = 0; i < count; ++i) {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, static_cast<quint16>(base + i))) return false;
  }
  return true;
}

}  // namespace

FleetSim::FleetSim() {
  // Puts error output into the same stream, so readAll() in start() can report why the script
  // failed.
  process_.setProcessChannelMode(QProcess::MergedChannels);
}

FleetSim::~FleetSim() {
  stop();
}

QString FleetSim::sourceDir() {
  QString dir = qEnvironmentVariable("PELORIN_TEST_SOURCE_DIR");
  return dir.isEmpty() ? QStringLiteral(PELORIN_SOURCE_DIR) : dir;
}

bool FleetSim::start(const QStringList& extraArgs) {
  for (int attempt = 0; attempt < 20 && base_ == 0; ++attempt) {
    // Gives multiples of ten from 20000 to 59990. A draw of 1234 gives 32340, and ports 32340 to
    // 32345 serve origins 0 to 5.
    const int candidate = 20000 + static_cast<int>(QRandomGenerator::global()->bounded(4000)) * 10;
    if (portsFree(candidate, 6)) base_ = candidate;
  }
  if (base_ == 0) {
    error_ = QStringLiteral("no free ports");
    return false;
  }
  const QString ready = dir_.filePath(QStringLiteral("ready.json"));
  process_.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{sourceDir() + QStringLiteral("/tools/fleetsim/run"), QStringLiteral("--port"),
                             QString::number(base_), QStringLiteral("--ready-file"), ready} +
                     extraArgs);
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 20000) {
    // The file can exist before its content is written, so an empty one doesn't count as ready.
    if (QFile::exists(ready) && QFile(ready).size() > 0) return true;
    if (process_.state() == QProcess::NotRunning) break;
    // Paces the loop and, with no event loop running here, lets QProcess notice output and exit.
    process_.waitForReadyRead(50);
  }
  error_ = QStringLiteral("fleetsim did not start: ") + QString::fromUtf8(process_.readAll());
  return false;
}

void FleetSim::stop() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  // Allows five seconds for an orderly exit before killing the process.
  if (!process_.waitForFinished(5000)) {
    process_.kill();
    process_.waitForFinished(2000);
  }
}

QJsonValue FleetSim::call(const QByteArray& method, const QString& path, const QJsonObject& body) {
  QNetworkAccessManager nam;
  QUrl url = control();
  // setPath() would encode a question mark as part of the path, so "/requests?host=a" is split
  // into path "/requests" and query "host=a".
  const int q = path.indexOf(QLatin1Char('?'));
  url.setPath(q < 0 ? path : path.left(q));
  if (q >= 0) url.setQuery(path.mid(q + 1));
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  // A GET without a body sends nothing; other methods send an empty object.
  const QByteArray payload = body.isEmpty() && method == "GET" ? QByteArray() : QJsonDocument(body).toJson();
  QNetworkReply* reply = nam.sendCustomRequest(request, method, payload);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  loop.exec();
  const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
  reply->deleteLater();
  if (doc.isObject()) return doc.object();
  if (doc.isArray()) return doc.array();
  // An empty or unparsable answer ends here as null, which token() turns into an empty string and
  // requests() into an empty array.
  return QJsonValue();
}

QString FleetSim::token(const QJsonObject& request) {
  return call("POST", QStringLiteral("/tokens"), request).toObject().value(QStringLiteral("token")).toString();
}

QJsonArray FleetSim::requests(const QString& host, const QString& path) {
  QUrlQuery query;
  if (!host.isEmpty()) query.addQueryItem(QStringLiteral("host"), host);
  if (!path.isEmpty()) query.addQueryItem(QStringLiteral("path"), path);
  return call("GET", QStringLiteral("/requests?") + query.toString(QUrl::FullyEncoded)).toArray();
}
