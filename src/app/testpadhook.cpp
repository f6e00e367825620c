/*
 * Turns text lines from a local socket into calls on one virtual gamepad. The constructor opens
 * the socket and wires each connection so that every complete line goes through run(), whose
 * result is written back as one reply line. The pad belongs to the hook, not to a connection: it
 * stays from plug until unplug or the hook's end, even if the client that plugged it disconnects.
 */
#include "app/testpadhook.h"

#include <QLocalServer>
#include <QLocalSocket>

#include "core/logging.h"
#include "deck/gamepad/virtualgamepad.h"

namespace pelorin::app {

std::unique_ptr<TestPadHook> TestPadHook::fromEnvironment() {
  const QString path = qEnvironmentVariable("PELORIN_TEST_GAMEPAD_SOCKET");
  if (path.isEmpty()) return nullptr;
  return std::unique_ptr<TestPadHook>(new TestPadHook(path));
}

TestPadHook::TestPadHook(const QString& path) : server_(new QLocalServer(this)) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // A socket file left behind by a crashed run would make listen() fail.
  QLocalServer::removeServer(path);
  if (!server_->listen(path)) {
    qCWarning(lcDeck) << "test gamepad socket not opened:" << server_->errorString();
    return;
  }
  qCWarning(lcDeck) << "test gamepad socket open (a development build)";
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* s = server_->nextPendingConnection()) {
      connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      connect(s, &QLocalSocket::readyRead, s, [this, s] {
        // One readyRead may bring several lines or part of one; a partial line waits for the next
        // signal.
        while (s->canReadLine()) {
          const QString line = QString::fromUtf8(s->readLine(256)).trimmed();
          s->write(run(line) ? "ok\n" : "error\n");
        }
      });
    }
  });
}

// Defined here because VirtualGamepad is incomplete in the header.
TestPadHook::~TestPadHook() = default;

bool TestPadHook::run(const QString& line) {
  const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (words.isEmpty()) return false;
  if (words[0] == QLatin1String("plug") && words.size() == 1) {
    if (!pad_) pad_ = std::make_unique<deck::gamepad::VirtualGamepad>();
    return pad_->ok();
  }
  if (words[0] == QLatin1String("unplug") && words.size() == 1) {
    pad_.reset();
    return true;
  }
  if (!pad_ || words.size() != 3) return false;
  bool ok = false;
  const int value = words[2].toInt(&ok);
  if (!ok) return false;
  if (words[0] == QLatin1String("axis")) return pad_->axis(words[1], value);
  if (words[0] == QLatin1String("button") && (value == 0 || value == 1)) return pad_->button(words[1], value == 1);
  return false;
}

}  // namespace pelorin::app
