#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

// Runs tools/fleetsim on free loopback ports for the life of the object and talks to its
// control API.
class FleetSim {
 public:
  FleetSim();
  ~FleetSim();

  // Starts the simulator; false (with the reason in error()) when it did not come up.
  bool start(const QStringList& extraArgs = {});
  void stop();
  QString error() const { return error_; }

  int basePort() const { return base_; }
  QUrl signIn() const { return origin(0); }
  QUrl accountApi() const { return origin(1); }
  QUrl city() const { return origin(2); }
  QUrl release() const { return origin(3); }
  QUrl hub() const { return origin(4); }
  QUrl control() const { return origin(5); }

  // One control call; the parsed answer (null on failure).
  QJsonValue call(const QByteArray& method, const QString& path, const QJsonObject& body = {});
  // A token minted by the simulator (see its control API: sub, ttl, iat, exp, claims).
  QString token(const QJsonObject& request = {});
  // The simulator's log of account/sign-in/city requests.
  QJsonArray requests(const QString& host = {}, const QString& path = {});

  static QString sourceDir();

 private:
  QUrl origin(int offset) const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(base_ + offset)); }

  QProcess process_;
  QTemporaryDir dir_;
  int base_ = 0;
  QString error_;
};
