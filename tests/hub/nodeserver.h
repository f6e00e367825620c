#pragma once

// Runs the reference Socket.IO server (tests/hub/sioserver/server.js) on Node.js.

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QUrl>
#include <csignal>

class NodeServer {
public:
  ~NodeServer() { stop(); }

  // Starts the server on `port` (0: a free port chosen by the system); true once it listens.
  bool start(const QStringList& extraArgs = {}, int port = 0)
  {
    stop();
    QString node = QStandardPaths::findExecutable(QStringLiteral("node"), {QStringLiteral("/usr/bin")});
    if (node.isEmpty())
      node = QStandardPaths::findExecutable(QStringLiteral("node"));
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(SIO_NODE_MODULES));
    proc_.setProcessEnvironment(env);
    proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc_.start(node, QStringList{QStringLiteral(SIO_SERVER_JS), QStringLiteral("--port"), QString::number(port),
                                      QStringLiteral("--exit-with-stdin")} + extraArgs);
    if (!proc_.waitForStarted(5000))
      return false;
    QByteArray out;
    while (!out.contains('\n')) {
      if (!proc_.waitForReadyRead(10000))
        return false;
      out += proc_.readAllStandardOutput();
    }
    const QByteArray line = out.left(out.indexOf('\n')).trimmed();
    if (!line.startsWith("LISTENING "))
      return false;
    port_ = line.mid(10).toInt();
    return port_ > 0;
  }

  void stop()
  {
    if (proc_.state() == QProcess::NotRunning)
      return;
    resume();
    proc_.kill();
    proc_.waitForFinished(5000);
  }
  void pause() { signal(SIGSTOP); }
  void resume() { signal(SIGCONT); }

  int port() const { return port_; }
  QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port_)); }

private:
  void signal(int sig)
  {
    if (proc_.state() != QProcess::NotRunning)
      ::kill(pid_t(proc_.processId()), sig);
  }

  QProcess proc_;
  int port_ = 0;
};
