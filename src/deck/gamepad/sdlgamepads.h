#pragma once

#include <QList>
#include <QObject>
#include <QString>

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
// SDL offers no descriptor to wait on, so its events are pumped on the UI thread from the clock's
// timer: every kPumpMs while a pad is attached, every kHotplugMs while none is. A pump with nothing
// new costs a few microseconds (it reads each pad's device without blocking), so a pad at rest
// adds about kPumpMs^-1 wake-ups a second and no busy polling; the start of a deflection waits at
// most kPumpMs. Readings are compared with the last one and only a change is reported.
class SdlGamepads final : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPumpMs = 4;
  static constexpr int kHotplugMs = 1000;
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

  // One pump of SDL's events now (the timer's work).
  void pump();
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
  void reschedule();
  PadState read(const Open& pad) const;
  const Open* drivingPad() const;  // by the clock, before it is announced

  core::Clock& clock_;
  bool available_ = false;
  QString error_;
  std::unique_ptr<core::Timer> timer_;
  int timerPeriod_ = 0;
  QList<std::shared_ptr<Open>> pads_;
  std::optional<Pad> announced_;  // the driving pad as last reported
  PadState last_;
};

// Feeds the driving pad of `pads` into `drive` (arrival, readings, loss) for as long as both live.
void connectGamepad(SdlGamepads& pads, GamepadDrive& drive);

}  // namespace pelorin::deck::gamepad
