#include "app/testpadhook.h"

#include <SDL.h>

#include <QLocalServer>
#include <QLocalSocket>

#include "core/logging.h"
#include "deck/gamepad/gamepadmapping.h"

namespace pelorin::app {

struct TestPadHook::Pad {
  SDL_Joystick* joystick = nullptr;
  SDL_JoystickID id = -1;
  Pad() {
    SDL_VirtualJoystickDesc d;
    SDL_zero(d);
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.name = "PELORIN TEST PAD";
    const int index = SDL_JoystickAttachVirtualEx(&d);
    if (index < 0) return;
    id = SDL_JoystickGetDeviceInstanceID(index);
    joystick = SDL_JoystickOpen(index);
  }
  ~Pad() {
    if (joystick) SDL_JoystickClose(joystick);
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
  }
};

std::unique_ptr<TestPadHook> TestPadHook::fromEnvironment() {
  const QString path = qEnvironmentVariable("PELORIN_TEST_GAMEPAD_SOCKET");
  if (path.isEmpty()) return nullptr;
  return std::unique_ptr<TestPadHook>(new TestPadHook(path));
}

TestPadHook::TestPadHook(const QString& path) : server_(new QLocalServer(this)) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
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
        while (s->canReadLine()) {
          const QString line = QString::fromUtf8(s->readLine(256)).trimmed();
          s->write(run(line) ? "ok\n" : "error\n");
        }
      });
    }
  });
}

TestPadHook::~TestPadHook() = default;

bool TestPadHook::run(const QString& line) {
  const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (words.isEmpty()) return false;
  if (words[0] == QLatin1String("plug") && words.size() == 1) {
    if (!pad_) pad_ = std::make_unique<Pad>();
    return pad_->joystick != nullptr;
  }
  if (words[0] == QLatin1String("unplug") && words.size() == 1) {
    pad_.reset();
    return true;
  }
  if (!pad_ || !pad_->joystick || words.size() != 3) return false;
  bool ok = false;
  const int value = words[2].toInt(&ok);
  if (!ok) return false;
  if (words[0] == QLatin1String("axis")) {
    const int axis = deck::gamepad::axisIndex(words[1]);
    return axis >= 0 && value >= -32768 && value <= 32767 &&
           SDL_JoystickSetVirtualAxis(pad_->joystick, axis, static_cast<Sint16>(value)) == 0;
  }
  if (words[0] == QLatin1String("button")) {
    const int button = deck::gamepad::buttonIndex(words[1]);
    return button >= 0 && (value == 0 || value == 1) &&
           SDL_JoystickSetVirtualButton(pad_->joystick, button, static_cast<Uint8>(value)) == 0;
  }
  return false;
}

}  // namespace pelorin::app
