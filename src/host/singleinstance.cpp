#include "host/singleinstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>

#include <unistd.h>

#include "core/logging.h"

namespace pelorin::host {

namespace {

constexpr int kHandOverTimeoutMs = 5000;
constexpr qint64 kMaxMessageBytes = 1 << 20;

QString lockFolder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir(runtime).exists()) return runtime;
  return QDir::tempPath();
}

}  // namespace

QString SingleInstance::identityFor(const QString& appIdentifier) {
  QString id = appIdentifier + QStringLiteral("-") + QString::number(::getuid());
  const QString dataDir = qEnvironmentVariable("PELORIN_DATA_DIR");
  if (!dataDir.isEmpty()) {
    const QByteArray digest =
        QCryptographicHash::hash(QDir(dataDir).absolutePath().toUtf8(), QCryptographicHash::Sha256);
    id += QStringLiteral("-") + QString::fromLatin1(digest.toHex().left(12));
  }
  return id;
}

SingleInstance::SingleInstance(const QString& identity, QObject* parent) : QObject(parent), identity_(identity) {}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
}

SingleInstance::Role SingleInstance::claim(const QStringList& arguments, const QString& workingDirectory) {
  lock_ = std::make_unique<QLockFile>(lockFolder() + QLatin1Char('/') + identity_ + QStringLiteral(".lock"));
  lock_->setStaleLockTime(0);  // a lock is stale only when its process is gone
  if (lock_->tryLock(0)) return Role::Primary;
  lock_.reset();
  return handOver(arguments, workingDirectory) ? Role::HandedOver : Role::Failed;
}

bool SingleInstance::listen() {
  if (!lock_ || server_) return server_ != nullptr;
  QLocalServer::removeServer(identity_);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(identity_)) {
    qCWarning(lcHost) << "single instance: cannot listen:" << server_->errorString();
    return false;
  }
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
  return true;
}

bool SingleInstance::handOver(const QStringList& arguments, const QString& workingDirectory) {
  QJsonObject message{{"args", QJsonArray::fromStringList(arguments)}, {"cwd", workingDirectory}};
  const QByteArray payload = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
  QElapsedTimer timer;
  timer.start();
  // The running instance may hold the lock but not listen yet: keep trying for a while.
  while (timer.elapsed() < kHandOverTimeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(identity_);
    if (socket.waitForConnected(500)) {
      socket.write(payload);
      if (socket.waitForBytesWritten(kHandOverTimeoutMs) && socket.waitForReadyRead(kHandOverTimeoutMs) &&
          socket.readAll().startsWith("ok"))
        return true;
      return false;
    }
    QThread::msleep(50);
  }
  qCWarning(lcHost) << "single instance: running instance did not answer";
  return false;
}

void SingleInstance::onConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (socket->bytesAvailable() > kMaxMessageBytes) {
        socket->abort();
        return;
      }
      if (!socket->canReadLine()) return;
      const QByteArray line = socket->readLine(kMaxMessageBytes);
      const QJsonObject message = QJsonDocument::fromJson(line).object();
      QStringList args;
      for (const auto& v : message.value("args").toArray()) args << v.toString();
      const QString cwd = message.value("cwd").toString();
      socket->write("ok\n");
      socket->flush();
      socket->disconnectFromServer();
      if (message.isEmpty()) return;
      emit secondaryLaunch(args, cwd);
    });
  }
}

}  // namespace pelorin::host
