/*
 * Starts a Python server, reads the port it announces on its first output line and builds loopback
 * URLs from it; the constructor blocks meanwhile, so ask ok() before using url().
 */
#pragma once

#include <QProcess>
#include <QString>
#include <QTest>
#include <QUrl>

// Runs tests/host/services/test_server.py on a free loopback port for the life of the object.
class TestServer {
 public:
  explicit TestServer(const QString& root = QString()) {
    const QString script =
        qEnvironmentVariable("PELORIN_TEST_SOURCE_DIR") + QStringLiteral("/tests/host/services/test_server.py");
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(QStringLiteral("/usr/bin/python3"), {script, root.isEmpty() ? QStringLiteral(".") : root});
    if (!process_.waitForStarted(5000)) return;
    QByteArray out;
    while (!out.contains('\n') && process_.waitForReadyRead(10000)) out += process_.readAllStandardOutput();
    // "PORT 8123" gives 8123. Any other line, or none in time, leaves port_ at 0 and ok() false.
    if (out.startsWith("PORT ")) port_ = out.mid(5).trimmed().toInt();
  }
  ~TestServer() {
    process_.kill();
    process_.waitForFinished(3000);
  }
  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
  QString url(const QString& path) const { return base() + path; }

 private:
  QProcess process_;
  int port_ = 0;
};
