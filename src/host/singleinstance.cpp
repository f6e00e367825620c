/*
 * Lets one process per user and identity act as the primary and passes the arguments of later
 * launches to it. claim() decides the role with a lock file; the primary then calls listen(),
 * while a later launch sends one line of JSON over a local socket and waits for "ok". Lock and
 * socket lie in a folder only this user can enter, and both ends also check the user at the other
 * side. The received line comes out as the secondaryLaunch signal.
 */
#include "host/singleinstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/logging.h"
#include "core/paths.h"

namespace pelorin::host {

namespace {

// Limits the attempts to connect, and separately each later wait for writing and for the answer,
// so a hand-over can take longer than this in all.
constexpr int kHandOverTimeoutMs = 5000;
// Linux passes at most 6 MiB of argument and environment strings to a program; JSON may write
// a control character as six. A hand-over message of any launch fits well within this.
constexpr qint64 kMaxMessageBytes = qint64(64) << 20;

constexpr char kUnreachableText[] = "the running instance could not be reached";

// A folder this user owns that no one else may even enter.
bool isPrivateFolder(const QString& path) {
  if (path.isEmpty() || !QDir::isAbsolutePath(path)) return false;
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
  // The mask covers all group and other bits: mode 0700 leaves 0 and passes, 0750 leaves 050 and
  // fails.
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

enum class Entry { Missing, Ours, Foreign };

// What sits at `path`: nothing, an entry of `type` that this user owns, or anything else.
Entry entryAt(const QString& path, mode_t type) {
  // lstat does not follow links, so a symbolic link counts as Foreign even when it points to a
  // file of this user. An error other than "does not exist" is Foreign too, as nothing is known
  // about the entry then.
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return errno == ENOENT ? Entry::Missing : Entry::Foreign;
  return (st.st_mode & S_IFMT) == type && st.st_uid == ::geteuid() ? Entry::Ours : Entry::Foreign;
}

// Whether the process at the other end of a connected local socket runs as this user.
bool peerIsThisUser(qintptr descriptor) {
  // The kernel fills in these credentials, so the other process cannot simply claim another user
  // id in its message.
  ucred cred{};
  socklen_t length = sizeof cred;
  return ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && length == sizeof cred &&
         cred.uid == ::geteuid();
}

}  // namespace

// User 1000 gets "<identifier>-1000". With PELORIN_DATA_DIR set, 12 hex digits of the folder's
// hash are added, so programs with different data folders do not block each other. The path is
// made absolute first, so a relative and an absolute spelling give the same identity.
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

// Both launches have to arrive at the same folder to find each other. An empty result means that
// neither folder is private, and claim() then fails instead of using a shared place.
QString SingleInstance::privateFolder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (isPrivateFolder(runtime)) return QDir::cleanPath(runtime);
  if (!runtime.isEmpty()) {
    qCWarning(lcHost) << "single instance: the runtime folder is not this user's alone; using the data folder";
  }
  const QString data = core::dataDir();  // created 0700
  return isPrivateFolder(data) ? QDir::cleanPath(data) : QString();
}

SingleInstance::SingleInstance(const QString& identity, QObject* parent) : QObject(parent), identity_(identity) {}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
}

// Primary means this process holds the lock and should call listen(). HandedOver means the running
// instance confirmed the arguments, so this launch has nothing left to do. Failed leaves a reason
// in `failure_`.
SingleInstance::Role SingleInstance::claim(const QStringList& arguments, const QString& workingDirectory) {
  const QString folder = privateFolder();
  if (folder.isEmpty()) {
    failure_ = QStringLiteral("there is no folder that only this user can enter for the single-instance lock");
    qCWarning(lcHost) << "single instance:" << failure_;
    return Role::Failed;
  }
  lockPath_ = folder + QLatin1Char('/') + identity_ + QStringLiteral(".lock");
  socketPath_ = folder + QLatin1Char('/') + identity_;
  if (!removeForeignLock()) return Role::Failed;
  lock_ = std::make_unique<QLockFile>(lockPath_);
  lock_->setStaleLockTime(0);  // a lock is stale only when its process is gone
  // Does not wait. Any failure to lock leads to the hand-over, which ends as Failed when no
  // instance answers.
  if (lock_->tryLock(0)) return Role::Primary;
  // listen() takes a present lock as proof of the primary role, so a launch that did not get it
  // must not keep the object.
  lock_.reset();
  return handOver(arguments, workingDirectory) ? Role::HandedOver : Role::Failed;
}

bool SingleInstance::removeForeignLock() {
  // Whatever it names, a lock that is not this user's own file says nothing about this user.
  if (entryAt(lockPath_, S_IFREG) != Entry::Foreign) return true;
  qCWarning(lcHost) << "single instance: removing a lock file that is not this user's";
  // Removing a file depends on rights to the folder, not on owning the file. ENOENT is fine as
  // well: the entry vanished in the meantime, which is the state wanted.
  if (::unlink(QFile::encodeName(lockPath_).constData()) == 0 || errno == ENOENT) return true;
  failure_ = QStringLiteral("a lock file that is not this user's holds the single-instance lock");
  qCWarning(lcHost) << "single instance:" << failure_;
  return false;
}

// To be called after claim() returned Primary; without the lock it creates no server and returns
// false.
bool SingleInstance::listen() {
  if (!lock_ || server_) return server_ != nullptr;
  // A crashed primary can leave its socket file behind, and listening would then fail. Holding the
  // lock is what permits the removal: no other instance can be using that socket.
  QLocalServer::removeServer(socketPath_);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(socketPath_)) {
    failure_ = QStringLiteral("the single-instance guard could not be set up");
    qCWarning(lcHost) << "single instance: cannot listen:" << server_->errorString();
    return false;
  }
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
  return true;
}

bool SingleInstance::handOver(const QStringList& arguments, const QString& workingDirectory) {
  const QJsonObject message{{"args", QJsonArray::fromStringList(arguments)}, {"cwd", workingDirectory}};
  // Compact JSON writes line breaks inside strings as escapes, so the first raw newline is sure to
  // be the end of the message.
  const QByteArray payload = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
  if (payload.size() > kMaxMessageBytes) {
    failure_ = QStringLiteral("the arguments are too large to hand over to the running instance");
    return false;
  }
  QElapsedTimer timer;
  timer.start();
  // The running instance may hold the lock but not listen yet: keep trying for a while.
  while (timer.elapsed() < kHandOverTimeoutMs) {
    // Looked up again on each round, as the socket may appear at any moment. While it is missing,
    // the socket object stays unconnected and the loop sleeps 50 ms.
    const Entry entry = entryAt(socketPath_, S_IFSOCK);
    if (entry == Entry::Foreign) {
      failure_ = QStringLiteral("the hand-over socket is not this user's; nothing was handed over");
      qCWarning(lcHost) << "single instance:" << failure_;
      return false;
    }
    QLocalSocket socket;
    if (entry == Entry::Ours) {
      socket.connectToServer(socketPath_);
      socket.waitForConnected(500);
    }
    if (socket.state() != QLocalSocket::ConnectedState) {
      QThread::msleep(50);
      continue;
    }
    // Checked before writing, so arguments and working directory do not reach a process of another
    // user.
    if (!peerIsThisUser(socket.socketDescriptor())) {
      socket.abort();
      failure_ = QStringLiteral("the process at the hand-over socket is not this user's; nothing was handed over");
      qCWarning(lcHost) << "single instance:" << failure_;
      return false;
    }
    socket.write(payload);
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(kHandOverTimeoutMs)) {
    }
    if (socket.bytesToWrite() == 0 && socket.waitForReadyRead(kHandOverTimeoutMs) &&
        socket.readAll().startsWith("ok")) {
      return true;
    }
    // Once connected there is no second attempt: the message may have arrived although the answer
    // did not, and sending it again could launch it twice.
    break;
  }
  failure_ = QLatin1String(kUnreachableText);
  qCWarning(lcHost) << "single instance: running instance did not answer";
  return false;
}

void SingleInstance::onConnection() {
  // One signal can stand for several waiting connections, so all of them are taken.
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!peerIsThisUser(socket->socketDescriptor())) {
      qCWarning(lcHost) << "single instance: refused a hand-over from another user";
      socket->abort();
      continue;
    }
    // A message is one line of JSON; a large one arrives in many pieces.
    auto received = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, received] {
      // Only the new part is searched for the newline: with 4000 bytes held and 1000 arriving, the
      // search starts at 4000. Rescanning a large message for each piece would grow costly.
      const qsizetype scanned = received->size();
      received->append(socket->readAll());
      const qsizetype end = received->indexOf('\n', scanned);
      if (end < 0) {
        if (received->size() > kMaxMessageBytes) socket->abort();
        return;
      }
      // One message per connection; whatever follows the newline is ignored.
      disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
      const QJsonObject message = QJsonDocument::fromJson(received->left(end)).object();
      received->clear();
      QStringList args;
      for (const auto& v : message.value("args").toArray()) args << v.toString();
      const QString cwd = message.value("cwd").toString();
      socket->write("ok\n");
      socket->flush();
      socket->disconnectFromServer();
      // A line that is not a JSON object parses to an empty one and starts nothing. The signal
      // comes last, after the answer was flushed, so slow receivers do not keep the other process
      // waiting.
      if (message.isEmpty()) return;
      emit secondaryLaunch(args, cwd);
    });
  }
}

}  // namespace pelorin::host
