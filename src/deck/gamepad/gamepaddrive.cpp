/*
 * Turns the stored pad reading into presses, releases and power requests. New readings, mappings
 * and changes of the deck's input state run through evaluate(), which compares the reading with
 * what is already held and emits only the differences. For a direction, engaged_ follows the
 * stick, holding_ records what the deck was told, and blocked_ marks a deflection that may not
 * press until it has come back. Powers need setClock() first; without a clock none are sent.
 */
#include "deck/gamepad/gamepaddrive.h"

#include <cmath>

#include "core/clock.h"

namespace pelorin::deck::gamepad {

namespace {

// Both tables are indexed by direction in the order of Dir, like toward, engaged_, holding_ and
// blocked_. Reordering one alone would press one way and release another.
const char* const kControls[] = {"up", "down", "left", "right"};
constexpr DeckInputSource::Action kActions[] = {DeckInputSource::Action::Up, DeckInputSource::Action::Down,
                                                DeckInputSource::Action::Left, DeckInputSource::Action::Right};

}  // namespace

GamepadDrive::GamepadDrive(QString name, QObject* parent) : DeckInputSource(std::move(name), parent) {}

GamepadDrive::~GamepadDrive() = default;

void GamepadDrive::setClock(core::Clock& clock) {
  clock_ = &clock;
  powerTimer_ = clock.createTimer();
}

// Sends the waiting powers of all held directions as one batch. With a batch sent at 1000 ms, a
// change at 1040 starts the timer for 60 ms; further changes only overwrite powerWanted_, so the
// newest value goes out at about 1100.
void GamepadDrive::flushPowers(bool timerFired) {
  if (!clock_) return;
  const qint64 now = clock_->nowMs();
  bool pending = false;
  for (int d = 0; d < 4; ++d) pending |= holding_[d] && powerWanted_[d] != powerSent_[d];
  if (!pending) return;
  // A timer call skips the interval check, so one that fires a little early still sends instead of
  // waiting again.
  if (!timerFired && powerSentOnce_ && now - powerSentMs_ < kPowerIntervalMs) {
    if (!powerTimer_->isActive())
      powerTimer_->start(static_cast<int>(kPowerIntervalMs - (now - powerSentMs_)), false,
                         [this] { flushPowers(true); });
    return;
  }
  for (int d = 0; d < 4; ++d) {
    if (!holding_[d] || powerWanted_[d] == powerSent_[d]) continue;
    powerSent_[d] = powerWanted_[d];
    emit powerChanged(QString::fromLatin1(kControls[d]), powerSent_[d]);
  }
  powerSentMs_ = now;
  powerSentOnce_ = true;
}

bool GamepadDrive::buttonDown(const QString& name) const {
  const int i = buttonIndex(name);
  return i >= 0 && state_.buttons[static_cast<size_t>(i)];
}

// Even axis indices are the x axes and odd ones the y axes, which picks the shape. Rest means
// exactly 0.0, the value shapeAxis() gives inside the dead zone, so a stick slightly past it
// prevents arming even when far below the threshold.
bool GamepadDrive::isNeutral(const PadState& state) const {
  for (int a : mapping_.mappedAxes()) {
    const AxisShape& shape = (a % 2 == 0) ? mapping_.x : mapping_.y;
    if (shapeAxis(rawToUnit(state.axes[static_cast<size_t>(a)]), shape) != 0.0) return false;
  }
  for (int b : mapping_.mappedButtons())
    if (state.buttons[static_cast<size_t>(b)]) return false;
  return true;
}

void GamepadDrive::setMapping(const GamepadMapping& mapping) {
  // Setting an equal mapping must not interrupt driving, so it returns before anything is let go.
  if (mapping == mapping_) return;
  disarm();
  mapping_ = mapping;
  engaged_ = {};
  blocked_ = {};
  evaluate();
}

void GamepadDrive::padArrived(const PadState& state) {
  if (connected_) letGoAll();
  connected_ = true;
  armed_ = false;
  engaged_ = {};
  blocked_ = {};
  state_ = state;
  evaluate();
}

void GamepadDrive::update(const PadState& state) {
  if (!connected_) return;
  state_ = state;
  evaluate();
}

// lost() stands for the release of everything held, so no released() is sent for the single
// controls. The state is cleared before the signals, so a slot already sees a pad that is gone.
void GamepadDrive::padGone() {
  if (!connected_) return;
  connected_ = false;
  armed_ = false;
  holding_ = {};
  engaged_ = {};
  blocked_ = {};
  powerSent_ = {};
  if (powerTimer_) powerTimer_->stop();
  brakeHeld_ = false;
  keysHeld_.clear();
  state_ = PadState{};
  driveX_ = driveY_ = 0;
  deadManHeld_ = false;
  emit lost();
  emit changed();
}

void GamepadDrive::inputClosed() {
  disarm();
  evaluate();  // armed again at once when everything rests
  // evaluate() compares with armed_ as disarm() left it, so it would not report a pad that was
  // armed before and stays disarmed now.
  emit changed();
}

void GamepadDrive::inputOpened() {
  inputClosed();
}

void GamepadDrive::letGoAll() {
  for (int d = 0; d < 4; ++d) {
    if (!holding_[d]) continue;
    holding_[d] = false;
    powerSent_[d] = 0;
    emit released(QString::fromLatin1(kControls[d]));
  }
  if (brakeHeld_) {
    brakeHeld_ = false;
    emit released(QStringLiteral("brake"));
  }
  // The list is emptied before the signals, so a slot that leads back here releases nothing twice
  // and the loop runs over its own copy.
  const QStringList keys = std::exchange(keysHeld_, {});
  for (const QString& k : keys) emit released(k);
}

void GamepadDrive::disarm() {
  letGoAll();
  armed_ = false;
}

void GamepadDrive::evaluate() {
  const double oldX = driveX_, oldY = driveY_;
  const bool oldArmed = armed_;
  const bool oldDeadMan = deadManHeld_;
  // Where the drive points (y up).
  if (mapping_.drive == DriveInput::DPad) {
    driveX_ = (buttonDown("dpright") ? 1.0 : 0.0) - (buttonDown("dpleft") ? 1.0 : 0.0);
    driveY_ = (buttonDown("dpup") ? 1.0 : 0.0) - (buttonDown("dpdown") ? 1.0 : 0.0);
  } else {
    const size_t xi = mapping_.drive == DriveInput::LeftStick ? 0 : 2;
    driveX_ = shapeAxis(rawToUnit(state_.axes[xi]), mapping_.x);
    // SDL's sticks read negative upwards.
    driveY_ = -shapeAxis(rawToUnit(state_.axes[xi + 1]), mapping_.y);
  }
  // The deflection towards each direction in Dir order, positive when the drive points that way.
  // With a threshold of 0.5, x 0.7 and y 0.8 engage Up and Right together.
  const double toward[4] = {driveY_, -driveY_, -driveX_, driveX_};
  // With threshold 0.5 and hysteresis 0.1 a direction engages at 0.5 and stays engaged down to
  // 0.4. If both are equal the release level is 0, and the extra test for more than 0 lets a
  // centred stick go.
  const double release = mapping_.threshold - mapping_.hysteresis;
  for (int d = 0; d < 4; ++d) {
    if (engaged_[d])
      engaged_[d] = toward[d] >= release && toward[d] > 0;
    else
      engaged_[d] = toward[d] >= mapping_.threshold;
    if (!engaged_[d]) blocked_[d] = false;
  }

  // Rest is needed only to arm; after that armed_ stays set until a disarm, a new pad or a lost
  // one clears it.
  if (!armed_ && connected_ && isNeutral(state_)) armed_ = true;
  deadManHeld_ = !mapping_.deadManButton.isEmpty() && buttonDown(mapping_.deadManButton);
  const bool deadManOk = mapping_.deadManButton.isEmpty() || deadManHeld_;

  // Releases first, then presses (an opposite let go before its other side starts).
  for (int d = 0; d < 4; ++d) {
    if (holding_[d] && (!engaged_[d] || !deadManOk)) {
      holding_[d] = false;
      powerSent_[d] = 0;
      // Still deflected, so the dead-man button was let go. The block stops the direction from
      // starting again when that button is pressed once more.
      if (engaged_[d]) blocked_[d] = true;
      emit released(QString::fromLatin1(kControls[d]));
    }
  }
  const bool brake = !mapping_.brakeButton.isEmpty() && buttonDown(mapping_.brakeButton);
  if (brakeHeld_ && !brake) {
    brakeHeld_ = false;
    emit released(QStringLiteral("brake"));
  }
  // Runs backwards because removeAt() shifts the later entries. The name is copied since its entry
  // is removed before the signal, and mid(7) cuts off "button:".
  for (qsizetype i = keysHeld_.size() - 1; i >= 0; --i) {
    const QString control = keysHeld_[i];
    if (buttonDown(control.mid(7)) && mapping_.buttonKeys.contains(control.mid(7))) continue;
    keysHeld_.removeAt(i);
    emit released(control);
  }

  if (armed_) {
    if (brake && !brakeHeld_) {
      brakeHeld_ = true;
      emit pressed(Action::Brake, QStringLiteral("brake"));
    }
    for (int d = 0; d < 4; ++d) {
      if (!engaged_[d] || holding_[d] || blocked_[d]) continue;
      if (!deadManOk) {
        blocked_[d] = true;
        continue;
      }
      holding_[d] = true;
      if (mapping_.deflectionPower && clock_) {
        // The start goes out with its power at once; later changes wait their turn.
        powerSent_[d] = powerWanted_[d] = mapping_.powerForDeflection(toward[d]);
        emit powerChanged(QString::fromLatin1(kControls[d]), powerSent_[d]);
        // A start also restarts the interval, so a change on another held direction waits from
        // here.
        powerSentMs_ = clock_->nowMs();
        powerSentOnce_ = true;
      }
      emit pressed(kActions[d], QString::fromLatin1(kControls[d]));
    }
    for (auto it = mapping_.buttonKeys.cbegin(); it != mapping_.buttonKeys.cend(); ++it) {
      const QString control = QStringLiteral("button:") + it.key();
      if (!buttonDown(it.key()) || keysHeld_.contains(control)) continue;
      keysHeld_.append(control);
      emit keyPressed(it.value(), control);
    }
    if (mapping_.deflectionPower && clock_) {
      for (int d = 0; d < 4; ++d)
        if (holding_[d]) powerWanted_[d] = mapping_.powerForDeflection(toward[d]);
      flushPowers(false);
    }
  } else {
    // Whatever is deflected while disarmed must come back before it counts.
    for (int d = 0; d < 4; ++d)
      if (engaged_[d]) blocked_[d] = true;
  }
  if (oldX != driveX_ || oldY != driveY_ || oldArmed != armed_ || oldDeadMan != deadManHeld_) emit changed();
}

}  // namespace pelorin::deck::gamepad
