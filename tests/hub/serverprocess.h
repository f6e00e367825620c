#pragma once

// Runs a real Socket.IO server as a child process: the reference npm server
// (tests/hub/sioserver/server.js on Node.js) or a python-socketio server (tests/hub/pysio).
// The server prints "LISTENING <port>" when ready and ends when its stdin closes.

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QUrl>
#include <csignal>

class ServerProcess {
 public:
  ~ServerProcess() { stop(); }

  // The reference npm socket.io server on `port` (0: a free port chosen by the system).
  bool startNode(const QStringList& extraArgs = {}, int port = 0) {
    QString node = QStandardPaths::findExecutable(QStringLiteral("node"), {QStringLiteral("/usr/bin")});
    if (node.isEmpty()) node = QStandardPaths::findExecutable(QStringLiteral("node"));
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(SIO_NODE_MODULES));
    return start(node,
                 QStringList{QStringLiteral(SIO_SERVER_JS), QStringLiteral("--port"), QString::number(port),
                             QStringLiteral("--exit-with-stdin")} +
                     extraArgs,
                 env);
  }

  // The python-socketio (aiohttp) server, on Debian's interpreter.
  bool startPython(int port = 0) {
    return start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(SIO_PY_SERVER), QStringLiteral("--port"), QString::number(port)},
                 QProcessEnvironment::systemEnvironment());
  }

  void stop() {
    if (proc_.state() == QProcess::NotRunning) return;
    resume();
    proc_.kill();
    proc_.waitForFinished(5000);
  }
  void pause() { signal(SIGSTOP); }
  void resume() { signal(SIGCONT); }

  int port() const { return port_; }
  QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port_)); }

 private:
  bool start(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    stop();
    proc_.setProcessEnvironment(env);
    proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc_.start(program, args);
    if (!proc_.waitForStarted(5000)) return false;
    QByteArray out;
    while (!out.contains('\n')) {
      if (!proc_.waitForReadyRead(10000)) return false;
      out += proc_.readAllStandardOutput();
    }
    const QByteArray line = out.left(out.indexOf('\n')).trimmed();
    if (!line.startsWith("LISTENING ")) return false;
    port_ = line.mid(10).toInt();
    return port_ > 0;
  }

  void signal(int sig) {
    if (proc_.state() != QProcess::NotRunning) ::kill(pid_t(proc_.processId()), sig);
  }

  QProcess proc_;
  int port_ = 0;
};
