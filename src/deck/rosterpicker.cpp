/*
 * Holds the roster, the selected id and the open state of the robot list, and works out its texts
 * and its place on screen. Changes of state end in changed(), after which listeners read the
 * getters again. The selection is kept as an id and looked up in the current roster at each read,
 * so it outlasts a roster that lacks it, and the trigger texts fall back meanwhile.
 */
#include "deck/rosterpicker.h"

#include <algorithm>
#include <cmath>

#include "core/clock.h"

namespace pelorin::deck {

// Units are cut off, not rounded: 1770 minutes left give 1 day and 330 / 60 = 5 hours, "01D 05H",
// and the last 59 seconds read "00H 00M".
QString formatAccessExpiry(const account::BrontalRecord& robot, qint64 nowMs) {
  if (!robot.expiresAt) return QStringLiteral("PERMANENT");
  const auto expiry = account::parseInstantMs(*robot.expiresAt);
  if (!expiry) return QStringLiteral("—");
  if (*expiry <= nowMs) return QStringLiteral("ACCESS EXPIRED");
  const qint64 remaining = *expiry > nowMs ? *expiry - nowMs : 0;
  const qint64 minutes = remaining / 60000;
  const qint64 days = minutes / 1440;
  const qint64 hours = (minutes % 1440) / 60;
  const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
  if (days >= 1) return two(days) + QStringLiteral("D ") + two(hours) + QLatin1Char('H');
  return two(hours) + QStringLiteral("H ") + two(minutes % 60) + QLatin1Char('M');
}

RosterListPlacement rosterListPlacement(const QRect& trigger, const QSize& window) {
  RosterListPlacement p;
  p.width = std::clamp(static_cast<int>(std::lround(trigger.width() * 1.9)), 340, 440);
  // The left margin wins over the right one. A 200 px trigger at 900 in a 1000 px window gets
  // width 380 and left 1000 - 380 - 12 = 608; in a window too narrow for both margins, left stays
  // 12.
  p.left = std::max(std::min(trigger.left(), window.width() - p.width - 12), 12);
  p.top = trigger.top() + trigger.height() + 8;
  p.maxHeight = std::max(std::min(360, window.height() - 96), 0);
  return p;
}

RosterPicker::RosterPicker(core::Clock& clock, Variant variant, QObject* parent)
    : QObject(parent), clock_(clock), variant_(variant), now_(clock.nowMs()), timer_(clock.createTimer()) {}

// Defined here because the header only forward-declares core::Timer, and unique_ptr needs the
// complete type to delete it.
RosterPicker::~RosterPicker() = default;

void RosterPicker::setRobots(const QList<account::BrontalRecord>& robots) {
  robots_ = robots;
  updateTimer();
  if (robots_.isEmpty()) setOpen(false);
  emit changed();
}

void RosterPicker::updateTimer() {
  const bool wanted = std::any_of(robots_.begin(), robots_.end(),
                                  [](const account::BrontalRecord& r) { return r.expiresAt.has_value(); });
  if (!wanted) {
    timer_->stop();
    return;
  }
  // A running timer is left alone, so that frequent roster updates do not keep pushing the next
  // refresh back.
  if (timer_->isActive()) return;
  timer_->start(kRefreshMs, true, [this] {
    now_ = clock_.nowMs();
    emit changed();
  });
}

bool RosterPicker::isRefreshing() const {
  return timer_->isActive();
}

void RosterPicker::setSelectedId(const std::optional<QString>& id) {
  if (selectedId_ == id) return;
  selectedId_ = id;
  emit changed();
}

std::optional<account::BrontalRecord> RosterPicker::selected() const {
  if (!selectedId_) return std::nullopt;
  for (const auto& r : robots_)
    if (r.id == *selectedId_) return r;
  return std::nullopt;
}

void RosterPicker::setStatus(const QString& label, const QString& tone) {
  if (statusLabel_ == label && statusTone_ == tone) return;
  statusLabel_ = label;
  statusTone_ = tone;
  emit changed();
}

void RosterPicker::toggle() {
  if (robots_.isEmpty()) {
    emit cue(DeckCue::Warning);
    return;
  }
  emit cue(DeckCue::Click);
  setOpen(!open_);
}

void RosterPicker::choose(const QString& id) {
  emit cue(DeckCue::Click);
  // Closed before the report, so a handler of chosen() already finds the list shut. The selection
  // itself changes only through setSelectedId().
  setOpen(false);
  emit chosen(id);
}

void RosterPicker::close() {
  setOpen(false);
}

void RosterPicker::setOpen(bool open) {
  if (open_ == open) return;
  open_ = open;
  emit openChanged(open_);
  emit changed();
}

QString RosterPicker::triggerName() const {
  const auto robot = selected();
  return robot ? robot->name : QStringLiteral("SELECT BRONTAL");
}

QString RosterPicker::triggerId() const {
  const auto robot = selected();
  return robot ? robot->id : QStringLiteral("NO UNIT ASSIGNED");
}

QString RosterPicker::accessBasisLabel(const account::BrontalRecord& robot) {
  return robot.accessBasis == QLatin1String("operator") ? QStringLiteral("OPERATOR") : QString();
}

void RosterPicker::markImageFailed(const QString& robotId) {
  if (failedImages_.contains(robotId)) return;
  failedImages_.insert(robotId);
  emit changed();
}

}  // namespace pelorin::deck
