#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QFileSystemWatcher;

#include <cstdint>
#include <memory>
#include <optional>

#include "deck/gamepad/gamepadmapping.h"

namespace pelorin::core {
class Clock;
class Timer;
}  // namespace pelorin::core

namespace pelorin::deck::gamepad {

class GamepadDrive;

// The console's game controllers through SDL's game-controller API: SDL's mapping database,
// the user's mapping file, hot-plug and several pads (the first one attached drives, the others
// are listed and take over in order). Only SDL's game-controller subsystem is initialised (no
// video, no audio) and SDL installs no signal handlers.
//
// SDL offers no descriptor to wait on, so SDL's events are pumped on the UI thread when there is
// something to read:
// - a pad's input: its device node (SDL_JoystickPath) is watched (DeviceWake), and SDL is pumped
//   as soon as the node is readable, so a deflection reaches the deck at once and a pad at rest
//   wakes nothing;
// - SDL's virtual pads have no node: they are set from inside the process, and whoever sets them
//   calls pumpAll() right after (VirtualGamepad does), which is what the node does for a real pad;
// - a real pad whose node cannot be watched is pumped every kPumpMs (a start then waits at most
//   that long);
// - hot-plug: the /dev/input folder is watched (inotify), each change pumps at once and then
//   every kHotplugBurstMs for kHotplugBurstSpanMs (udev finishes a new node a little later);
//   beside it a slow pump every kHotplugMs catches what no watch saw (a machine without
//   /dev/input, a device SDL lost without a removal).
// Readings are compared with the last one and only a change is reported.
class SdlGamepads final : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPumpMs = 4;
  static constexpr int kHotplugMs = 1000;
  static constexpr int kHotplugBurstMs = 50;
  static constexpr int kHotplugBurstSpanMs = 1000;
  // A pad just opened may read all zeros until its first report (HID drivers): it is listed at
  // once but drives only after this long, so a stick held while plugging in reads as held.
  static constexpr int kSettleMs = 250;

  struct Pad {
    int instanceId = -1;
    QString name;
    bool operator==(const Pad&) const = default;
  };

  // `userMappingsFile`: SDL mapping lines (SDL's gamecontrollerdb.txt format) added to SDL's own
  // database; a missing file is no error. SDL also reads SDL_GAMECONTROLLERCONFIG.
  explicit SdlGamepads(core::Clock& clock, const QString& userMappingsFile = {}, QObject* parent = nullptr);
  ~SdlGamepads() override;

  bool available() const { return available_; }
  QString error() const { return error_; }
  // Attached pads in the order they came; the first one that has settled drives.
  QList<Pad> pads() const;
  // The pad that drives, as last announced by drivingChanged().
  std::optional<Pad> driving() const { return announced_; }
  PadState drivingState() const;
  PadState stateOf(int instanceId) const;

  // One pump of SDL's events now (a wake's or the timer's work).
  void pump();
  // Pumps every live driver now: for input set from inside the process (SDL's virtual pads).
  static void pumpAll();
  // Whether the pad is woken by its device node (else by pumpAll() or the timer).
  bool wokenByNode(int instanceId) const;
  // The period of the timer's pump now (kPumpMs only while a pad has nothing to wake it).
  int pumpPeriodMs() const { return timerPeriod_; }
  // Adds one SDL mapping line; false when SDL refuses it.
  bool addMapping(const QString& line);

 signals:
  void padsChanged();
  // Another pad drives now, or none (`driving()`).
  void drivingChanged();
  // The driving pad's reading changed.
  void stateChanged();

 private:
  struct Open;
  void openDevice(int deviceIndex);
  void closeInstance(int instanceId);
  void pumpOnce();
  void reschedule();
  void watchDevices();
  PadState read(const Open& pad) const;
  const Open* drivingPad() const;  // by the clock, before it is announced

  core::Clock& clock_;
  bool available_ = false;
  QString error_;
  std::unique_ptr<core::Timer> timer_;
  int timerPeriod_ = 0;
  QFileSystemWatcher* devices_ = nullptr;
  std::int64_t burstUntilMs_ = 0;
  bool pumping_ = false;
  bool pumpAgain_ = false;
  QList<std::shared_ptr<Open>> pads_;
  std::optional<Pad> announced_;  // the driving pad as last reported
  PadState last_;
};

// Feeds the driving pad of `pads` into `drive` (arrival, readings, loss) for as long as both live.
void connectGamepad(SdlGamepads& pads, GamepadDrive& drive);

}  // namespace pelorin::deck::gamepad
