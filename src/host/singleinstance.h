#pragma once

#include <QLockFile>
#include <QObject>
#include <QStringList>

#include <memory>

class QLocalServer;

namespace pelorin::host {

// One running instance per user and identity. The first process holds a lock file and listens
// on a local socket, both named after the identity; a later process hands its arguments and
// working directory to the first and is told to end.
//
// Both live, as full paths, in a folder only this user can enter: the runtime folder
// (XDG_RUNTIME_DIR) when it is this user's and closed to everyone else, else the per-user data
// folder (0700). A lock file or socket there that is not this user's is never trusted: such a
// lock is removed, and nothing is handed to such a socket. Nor is anything handed to, or taken
// from, a peer whose credentials (SO_PEERCRED) are not this user's. Argument lists of any size a
// launch can have are handed over whole.
class SingleInstance : public QObject {
  Q_OBJECT
 public:
  enum class Role { Primary, HandedOver, Failed };

  explicit SingleInstance(const QString& identity, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Claims the instance or hands `arguments` and `workingDirectory` to the running one.
  // Needs no application object, so a second launch ends before anything else is set up.
  Role claim(const QStringList& arguments, const QString& workingDirectory);

  // Primary only, once the application object exists: starts accepting later launches.
  bool listen();

  // Why claim() or listen() failed, in words for the user (never arguments).
  QString failure() const { return failure_; }

  // The identity used for this user: the application identifier, the user id and, when the
  // data folder is overridden (tests, portable runs), a digest of that folder.
  static QString identityFor(const QString& appIdentifier);

  // The folder that holds the lock and the socket: see above. Empty when neither candidate is
  // this user's alone.
  static QString privateFolder();

 signals:
  // A later launch handed over (Primary only).
  void secondaryLaunch(const QStringList& arguments, const QString& workingDirectory);

 private:
  void onConnection();
  bool handOver(const QStringList& arguments, const QString& workingDirectory);
  bool removeForeignLock();

  QString identity_;
  QString lockPath_;
  QString socketPath_;
  QString failure_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
};

}  // namespace pelorin::host
