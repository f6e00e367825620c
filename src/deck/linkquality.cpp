/*
 * Forwards commands to the target sink and times the profile commands among them. noteSent()
 * stores a send time per profile id; logLine() finds the entry an answer belongs to, turns the
 * difference into the round trip and drops the entry. Without a target, commands do nothing and
 * those with a result return false. The nowMs arguments have to come from the same clock as now_,
 * or the differences mean nothing.
 */
#include "deck/linkquality.h"

#include "profiles/builtincontrols.h"

namespace pelorin::deck {

namespace {

constexpr int kMaxPending = 64;

}  // namespace

void LinkQuality::reset() {
  sentAt_.clear();
  lastTelemetryMs_.reset();
  roundTripMs_.reset();
}

void LinkQuality::noteSent(const QString& profileId) {
  if (profileId.isEmpty() || !now_) return;
  // Unanswered sends would pile up, so a new id arriving at 64 entries empties the table first; an
  // id already pending only has its time replaced. After sends of one id at 1000 and 1400, an
  // answer at 1500 gives a round trip of 100.
  if (sentAt_.size() >= kMaxPending && !sentAt_.contains(profileId.toUpper())) sentAt_.clear();
  sentAt_.insert(profileId.toUpper(), now_());
}

void LinkQuality::logLine(const QString& line, qint64 nowMs) {
  // "[HH:MM:SS] HARDWARE PROFILE // APPLIED // ID" or "... // DENIED // REASON // ID".
  const int at = line.indexOf(QLatin1String("HARDWARE PROFILE // "));
  if (at < 0) return;
  // 20 is the length of the marker searched for above; the two must change together.
  const QString rest = line.mid(at + 20);
  if (!rest.startsWith(QLatin1String("APPLIED // ")) && !rest.startsWith(QLatin1String("DENIED // "))) return;
  // The id is taken from the end because a denial puts its reason before it.
  const QString id = rest.section(QStringLiteral(" // "), -1);
  const auto it = sentAt_.constFind(id);
  if (it == sentAt_.constEnd()) return;
  roundTripMs_ = std::max<qint64>(0, nowMs - *it);
  sentAt_.erase(it);
}

std::optional<qint64> LinkQuality::telemetryAgeMs(qint64 nowMs) const {
  if (!lastTelemetryMs_) return std::nullopt;
  return std::max<qint64>(0, nowMs - *lastTelemetryMs_);
}

bool LinkQuality::isStale(qint64 nowMs, bool robotOnline) const {
  if (!robotOnline) return false;
  const auto age = telemetryAgeMs(nowMs);
  // An age of exactly 3000 ms is still fresh and 3001 is stale. Online with no telemetry since
  // reset() also counts as stale.
  return !age || *age > kStaleMs;
}

bool LinkQuality::startDirection(hub::Direction direction, int power) {
  if (!target_) return false;
  const bool sent = target_->startDirection(direction, power);
  if (sent) noteSent(bindings_.profileFor(hub::directionControl(direction)));
  return sent;
}

void LinkQuality::stopDirection(hub::Direction direction) {
  if (target_) target_->stopDirection(direction);
}

void LinkQuality::stopAllMotion() {
  if (target_) target_->stopAllMotion();
}

void LinkQuality::setBrake(bool engaged) {
  if (!target_) return;
  target_->setBrake(engaged);
  // The target's setBrake() returns no result, so engaging is timed without a check that it was
  // sent; releasing is not timed.
  if (engaged) noteSent(bindings_.profileFor(QString::fromLatin1(profiles::controls::kMotionBrake)));
}

bool LinkQuality::sendProfileCommand(const QString& profileId, std::optional<bool> enabled,
                                     std::optional<double> value) {
  if (!target_) return false;
  const bool sent = target_->sendProfileCommand(profileId, enabled, value);
  if (sent) noteSent(profileId);
  return sent;
}

bool LinkQuality::startProfile(const QString& holder, const QString& profileId) {
  if (!target_) return false;
  const bool sent = target_->startProfile(holder, profileId);
  if (sent) noteSent(profileId);
  return sent;
}

void LinkQuality::releaseProfile(const QString& holder) {
  if (target_) target_->releaseProfile(holder);
}

void LinkQuality::stopEverything(bool releaseBrake) {
  if (target_) target_->stopEverything(releaseBrake);
}

bool LinkQuality::sendCameraCommand(const QString& name, const QString& value) {
  return target_ && target_->sendCameraCommand(name, value);
}

}  // namespace pelorin::deck
