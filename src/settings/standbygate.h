#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include "account/records.h"

namespace pelorin::core {
class Clock;
}
namespace pelorin::store {
class KeyValueStore;
}

namespace pelorin::settings {

class RosterSource;

// Whether an update may be installed: only when every robot of the operator's roster is in
// standby (its stored control settings say "isFeedPaused": true; a robot never opened on this
// machine, or stored with anything but a boolean, counts as blocking). A robot whose access has
// expired (at the clock's time when the roster answers) cannot be linked, so it could never enter
// standby: it does not block, and the standby line names it as expired, not as remaining.
//
// Evaluations carry a generation: only the newest may change the gate, so a slower answer of
// an older evaluation is dropped. Destroying the gate (or stop()) makes every running
// evaluation change nothing and call nothing back.
class StandbyGate : public QObject {
  Q_OBJECT
 public:
  enum class State { Checking, Unavailable, Blocked, Ready };

  static constexpr char kSignInText[] = "Sign in to verify all devices before installing an update.";
  static constexpr char kFetchFailedText[] = "Could not verify the device list. Check your connection and try again.";

  // All three outlive the gate.
  StandbyGate(RosterSource& roster, const store::KeyValueStore& store, const core::Clock& clock,
              QObject* parent = nullptr);
  ~StandbyGate() override;

  State state() const { return state_; }
  bool ready() const { return state_ == State::Ready; }
  // Unavailable: why.
  QString reason() const { return reason_; }
  // Blocked: the whole roster and the robots not in standby; Ready: the roster.
  const QList<account::BrontalRecord>& robots() const { return robots_; }
  const QList<account::BrontalRecord>& blocking() const { return blocking_; }
  // Blocked or Ready: the robots of the roster whose access has expired (never blocking).
  const QList<account::BrontalRecord>& expired() const { return expired_; }
  quint64 generation() const { return generation_; }
  // The standby line for the current state.
  QString text() const;

  // Starts an evaluation (the gate shows `Checking` at once). `done` gets whether installation
  // may proceed; false also when a newer evaluation replaced this one.
  void evaluate(const QString& token, const std::optional<account::OperatorProfile>& profile,
                std::function<void(bool)> done = {});
  // Running evaluations change nothing from now on.
  void stop() { ++generation_; }

 signals:
  void changed();

 private:
  void set(State state);

  RosterSource& roster_;
  const store::KeyValueStore& store_;
  const core::Clock& clock_;
  State state_ = State::Checking;
  QString reason_;
  QList<account::BrontalRecord> robots_;
  QList<account::BrontalRecord> blocking_;
  QList<account::BrontalRecord> expired_;
  quint64 generation_ = 0;
};

}  // namespace pelorin::settings
