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

  // The identity used for this user: the application identifier, the user id and, when the
  // data folder is overridden (tests, portable runs), a digest of that folder.
  static QString identityFor(const QString& appIdentifier);

 signals:
  // A later launch handed over (Primary only).
  void secondaryLaunch(const QStringList& arguments, const QString& workingDirectory);

 private:
  void onConnection();
  bool handOver(const QStringList& arguments, const QString& workingDirectory);

  QString identity_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
};

}  // namespace pelorin::host
