/*
 * Settles whether an update may go ahead by fetching the roster and looking up each robot's stored
 * control settings. evaluate() takes a new generation number, clears the previous results and
 * shows Checking; the roster's answer then fills robots_ and blocking_ and sets the final state.
 * set() announces the state, and text() words the same fields for the operator.
 */
#include "settings/standbygate.h"

#include <QPointer>
#include <QStringList>

#include "deck/brontalcontrolsettings.h"
#include "settings/rostersource.h"
#include "store/keyvaluestore.h"

namespace pelorin::settings {

StandbyGate::StandbyGate(RosterSource& roster, const store::KeyValueStore& store, QObject* parent)
    : QObject(parent), roster_(roster), store_(store) {}

StandbyGate::~StandbyGate() {
  stop();
}

QString StandbyGate::text() const {
  switch (state_) {
    case State::Checking:
      return QStringLiteral("Checking device STANDBY status\u2026");
    case State::Unavailable:
      return reason_;
    case State::Ready:
      // An empty roster leaves nothing to block the update, so it is Ready and gets its own
      // wording instead of "All 0 devices".
      if (robots_.isEmpty()) return QStringLiteral("No devices assigned. Update installation is available.");
      return QStringLiteral("All %1 devices are in STANDBY. Update installation is available.").arg(robots_.size());
    case State::Blocked: {
      QStringList names;
      for (const auto& robot : blocking_) names << (robot.name.isEmpty() ? robot.id : robot.name);
      // With three robots of which one is not paused this reads "1 of 3 remaining". The names go
      // in last, so a "%1" inside a name is not taken for a placeholder.
      return QStringLiteral("Set all devices to STANDBY first (%1 of %2 remaining): %3.")
          .arg(blocking_.size())
          .arg(robots_.size())
          .arg(names.join(QStringLiteral(", ")));
    }
  }
  return {};
}

void StandbyGate::set(State state) {
  state_ = state;
  emit changed();
}

void StandbyGate::evaluate(const QString& token, const std::optional<account::OperatorProfile>& profile,
                           std::function<void(bool)> done) {
  const quint64 generation = ++generation_;
  reason_.clear();
  robots_.clear();
  blocking_.clear();
  set(State::Checking);
  // Without a token nothing is fetched and `done` runs before evaluate() returns, so a caller has
  // to set its own state before calling.
  if (token.isEmpty()) {
    reason_ = QString::fromLatin1(kSignInText);
    set(State::Unavailable);
    if (done) done(false);
    return;
  }
  QPointer<StandbyGate> self(this);
  roster_.fetch(token, profile, [self, generation, done](std::optional<QList<account::BrontalRecord>> robots) {
    if (!self) return;  // the gate went away with its panel: nothing to tell
    // If evaluation 4 still waits when 5 starts, the answer to 4 leaves the fields alone, but its
    // caller hears false and is not left waiting.
    if (generation != self->generation_) {
      if (done) done(false);
      return;
    }
    if (!robots) {
      self->reason_ = QString::fromLatin1(kFetchFailedText);
      self->set(State::Unavailable);
      if (done) done(false);
      return;
    }
    self->robots_ = *robots;
    for (const auto& robot : self->robots_) {
      if (!deck::isFeedPausedFor(self->store_, robot.id)) self->blocking_.append(robot);
    }
    const bool ready = self->blocking_.isEmpty();
    self->set(ready ? State::Ready : State::Blocked);
    if (done) done(ready);
  });
}

}  // namespace pelorin::settings
