#pragma once

#include <QString>

#include <array>
#include <memory>

#include "deck/deckinputsource.h"
#include "deck/gamepad/gamepadmapping.h"

namespace pelorin::core {
class Clock;
class Timer;
}  // namespace pelorin::core

namespace pelorin::deck::gamepad {

// The driving pad as one of the deck's input sources: turns the pad's readings into presses and
// releases under a mapping. It never lets a stale reading start anything:
// - after the pad arrives, the deck stops or begins taking input (inputClosed(), inputOpened()),
//   or the mapping changes, it is disarmed: it presses nothing until every mapped axis rests inside its dead zone and
//   every mapped button is up (releases still go out at once);
// - a pad that goes away lets go of everything at once (lost());
// - with a dead-man button, a direction is pressed only while it is held, and letting it go
//   releases the directions; a direction already deflected when the dead-man button goes down
//   must come back first;
// - the brake button presses the deck's brake (the deck releases only a brake this source
//   engaged).
// - with deflectionPower, a direction asks for the power of its deflection (powerChanged() before
//   the press); changes go out at most every kPowerIntervalMs for all held directions together
//   (at most 10 updates a second, the last one always sent), and only in steps of 10.
// Controls are named "up", "down", "left", "right", "brake" and "button:<name>" for buttons that
// stand for deck keys.
class GamepadDrive final : public DeckInputSource {
  Q_OBJECT
 public:
  static constexpr int kPowerIntervalMs = 100;

  explicit GamepadDrive(QString name = QStringLiteral("gamepad"), QObject* parent = nullptr);
  ~GamepadDrive() override;
  // The clock for the power's rate limit; without one the power sliders' power is used.
  void setClock(core::Clock& clock);

  // A new mapping: everything held is let go and the pad must come to rest.
  void setMapping(const GamepadMapping& mapping);
  const GamepadMapping& mapping() const { return mapping_; }

  // A pad now drives (it was plugged in, or it took over from one that went away).
  void padArrived(const PadState& state);
  // A new reading of the driving pad.
  void update(const PadState& state);
  // The driving pad went away (unplugged, or the driver lost it).
  void padGone();
  void inputClosed() override;
  void inputOpened() override;

  bool connected() const { return connected_; }
  bool armed() const { return armed_; }
  bool deadManHeld() const { return deadManHeld_; }
  // The shaped deflection of the drive (x right, y up, each -1..1) from the last reading; the
  // D-pad gives -1, 0 or 1.
  double driveX() const { return driveX_; }
  double driveY() const { return driveY_; }
  const PadState& state() const { return state_; }
  // Whether every mapped control rests in `state`.
  bool isNeutral(const PadState& state) const;

 signals:
  // Connection, arming, dead-man or the drive deflection changed.
  void changed();

 private:
  enum Dir { Up, Down, Left, Right };
  void evaluate();
  void disarm();
  void letGoAll();
  bool buttonDown(const QString& name) const;
  void flushPowers(bool timerFired);

  GamepadMapping mapping_;
  PadState state_;
  bool connected_ = false;
  bool armed_ = false;
  double driveX_ = 0;
  double driveY_ = 0;
  std::array<bool, 4> engaged_{};  // past the threshold, with hysteresis (the physical side)
  std::array<bool, 4> holding_{};  // pressed towards the deck
  std::array<bool, 4> blocked_{};  // engaged when it could not press: must come back first
  bool brakeHeld_ = false;
  bool deadManHeld_ = false;
  QStringList keysHeld_;  // "button:<name>" reported pressed
  core::Clock* clock_ = nullptr;
  std::unique_ptr<core::Timer> powerTimer_;
  std::array<int, 4> powerWanted_{};
  std::array<int, 4> powerSent_{};  // 0: none asked for
  qint64 powerSentMs_ = 0;
  bool powerSentOnce_ = false;
};

}  // namespace pelorin::deck::gamepad
