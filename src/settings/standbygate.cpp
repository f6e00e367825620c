/*
 * Sorts the robots of a fetched roster into expired, blocking and the rest, and lets an update
 * through when nothing blocks. evaluate() clears the last result, shows Checking and fills the
 * lists when the roster answers; text() words the outcome from the same state and lists. The
 * generation counter tells an answer whether it is still the newest. Reason and lists are written
 * before set() emits changed(), so a listener reads a state and lists that agree.
 */
#include "settings/standbygate.h"

#include <QPointer>
#include <QStringList>

#include "core/clock.h"
#include "deck/brontalcontrolsettings.h"
#include "settings/rostersource.h"
#include "store/keyvaluestore.h"

namespace pelorin::settings {

namespace {

// A robot without a name is listed by its id, so the line still says which one is meant.
QString namesOf(const QList<account::BrontalRecord>& robots) {
  QStringList names;
  for (const auto& robot : robots) names << (robot.name.isEmpty() ? robot.id : robot.name);
  return names.join(QStringLiteral(", "));
}

}  // namespace

StandbyGate::StandbyGate(RosterSource& roster, const store::KeyValueStore& store, const core::Clock& clock,
                         QObject* parent)
    : QObject(parent), roster_(roster), store_(store), clock_(clock) {}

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
    case State::Blocked:
      break;
  }
  // The robots that count are those whose access has not expired.
  const qsizetype counted = robots_.size() - expired_.size();
  QString line;
  if (state_ == State::Blocked)
    line = QStringLiteral("Set all devices to STANDBY first (%1 of %2 remaining): %3.")
               .arg(blocking_.size())
               .arg(counted)
               .arg(namesOf(blocking_));
  else if (robots_.isEmpty())
    line = QStringLiteral("No devices assigned. Update installation is available.");
  else if (counted == 0)
    line = QStringLiteral("No device to set to STANDBY. Update installation is available.");
  else
    line = QStringLiteral("All %1 devices are in STANDBY. Update installation is available.").arg(counted);
  if (!expired_.isEmpty()) line += QStringLiteral(" Access expired: %1.").arg(namesOf(expired_));
  return line;
}

void StandbyGate::set(State state) {
  state_ = state;
  emit changed();
}

void StandbyGate::evaluate(const QString& token, const std::optional<account::OperatorProfile>& profile,
                           std::function<void(bool)> done) {
  // Raised before set(), so answers still on their way are out of date before a listener hears of
  // the new evaluation.
  const quint64 generation = ++generation_;
  reason_.clear();
  robots_.clear();
  blocking_.clear();
  expired_.clear();
  set(State::Checking);
  if (token.isEmpty()) {
    reason_ = QString::fromLatin1(kSignInText);
    set(State::Unavailable);
    // Without a token nothing is fetched, and `done` runs before evaluate() returns.
    if (done) done(false);
    return;
  }
  QPointer<StandbyGate> self(this);
  roster_.fetch(token, profile, [self, generation, done](std::optional<QList<account::BrontalRecord>> robots) {
    if (!self) return;  // the gate went away with its panel: nothing to tell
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
    const qint64 now = self->clock_.nowMs();
    // Expiry is tested first, which keeps an expired robot out of blocking_. With five robots, one
    // expired and two in standby, blocking_ gets two and text() says "2 of 4 remaining".
    for (const auto& robot : self->robots_) {
      if (account::isExpired(robot, now))
        self->expired_.append(robot);
      else if (!deck::isFeedPausedFor(self->store_, robot.id))
        self->blocking_.append(robot);
    }
    // An empty roster, or one whose robots have all expired, blocks nothing and so gives Ready.
    const bool ready = self->blocking_.isEmpty();
    self->set(ready ? State::Ready : State::Blocked);
    if (done) done(ready);
  });
}

}  // namespace pelorin::settings
