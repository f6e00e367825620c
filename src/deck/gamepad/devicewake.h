#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace pelorin::deck::gamepad {

// Wakes the gamepad driver when a pad's device node has input. The node (SDL_JoystickPath: an
// evdev or hidraw node) is opened a second time, read-only and non-blocking, and watched by a
// socket notifier; what it reads is drained and dropped: every open descriptor of an evdev or
// hidraw node has its own queue, so nothing is taken from SDL's. A node that reports its end or
// an error (the pad was unplugged) is no longer watched and says so.
class DeviceWake final : public QObject {
  Q_OBJECT
 public:
  explicit DeviceWake(const QString& path, QObject* parent = nullptr);
  ~DeviceWake() override;

  bool watching() const { return fd_ >= 0; }
  QString error() const { return error_; }
  // No more wakes; the descriptor is closed.
  void stop();

 signals:
  // New input was drained: the pad's reading may have changed.
  void readable();
  // The node ended or failed; nothing more comes from it.
  void ended();

 private:
  void drain();

  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  QString error_;
};

}  // namespace pelorin::deck::gamepad
