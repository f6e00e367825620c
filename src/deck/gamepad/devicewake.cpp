#include "deck/gamepad/devicewake.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace pelorin::deck::gamepad {

namespace {

// Reads per wake at most; a node that delivers faster than this wakes the notifier again.
constexpr int kMaxReads = 64;

}  // namespace

DeviceWake::DeviceWake(const QString& path, QObject* parent) : QObject(parent) {
  fd_ = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = QString::fromLocal8Bit(std::strerror(errno));
    return;
  }
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &DeviceWake::drain);
}

DeviceWake::~DeviceWake() {
  stop();
}

void DeviceWake::stop() {
  if (notifier_) {
    notifier_->setEnabled(false);
    notifier_->deleteLater();
    notifier_ = nullptr;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void DeviceWake::drain() {
  if (fd_ < 0) return;
  // evdev returns whole events (24 bytes), hidraw one report per read.
  char buffer[4096];
  for (int i = 0; i < kMaxReads; ++i) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // The end (0) or an error such as ENODEV: the device is gone.
    error_ = n < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("end of input");
    stop();
    emit ended();
    return;
  }
  emit readable();
}

}  // namespace pelorin::deck::gamepad
