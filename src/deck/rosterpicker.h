#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QSet>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

#include "account/records.h"
#include "deck/drivecontrols.h"

namespace pelorin::core {
class Clock;
class Timer;
}  // namespace pelorin::core

namespace pelorin::deck {

// The access label of a robot at `nowMs`: "PERMANENT" without an expiry; "—" when the expiry is not
// a date and time; otherwise the time left (never below 0) as "{dd}D {hh}H" from one day (days at
// least two digits), else "{hh}H {mm}M".
QString formatAccessExpiry(const account::BrontalRecord& robot, qint64 nowMs);

// Where the floating list of the deck's picker goes, in window coordinates: width = the trigger's
// width × 1.9 clamped to 340..440; left = the trigger's left edge, at most window width − width − 12
// and at least 12; top = the trigger's bottom edge + 8; height at most 360 or window height − 96.
struct RosterListPlacement {
  int left = 0;
  int top = 0;
  int width = 0;
  int maxHeight = 0;
};
RosterListPlacement rosterListPlacement(const QRect& trigger, const QSize& window);

// The robot roster picker: which robot is active, and the list to switch to another. It reports a
// choice and decides nothing. Its access labels use a "now" taken at creation and refreshed every
// 30 s, by a timer that runs only while some robot of the roster has an expiry.
class RosterPicker final : public QObject {
  Q_OBJECT
 public:
  enum class Variant { Menu, Control };
  static constexpr int kRefreshMs = 30000;

  RosterPicker(core::Clock& clock, Variant variant = Variant::Menu, QObject* parent = nullptr);
  ~RosterPicker() override;

  Variant variant() const { return variant_; }
  void setRobots(const QList<account::BrontalRecord>& robots);
  const QList<account::BrontalRecord>& robots() const { return robots_; }
  void setSelectedId(const std::optional<QString>& id);
  std::optional<QString> selectedId() const { return selectedId_; }
  std::optional<account::BrontalRecord> selected() const;
  void setStatus(const QString& label, const QString& tone);
  QString statusLabel() const { return statusLabel_; }
  QString statusTone() const { return statusTone_; }

  bool isOpen() const { return open_; }
  qint64 now() const { return now_; }
  bool isRefreshing() const;

  // The trigger: with an empty roster the warning cue and nothing else; otherwise the click cue
  // and the list opens or closes.
  void toggle();
  // An option: the click cue, the id reported (also for the robot already selected), closed.
  void choose(const QString& id);
  // A press outside or Escape: closed without a sound.
  void close();

  // Trigger and option texts.
  QString triggerName() const;  // the selected robot's name, or "SELECT BRONTAL"
  QString triggerId() const;    // its id, or "NO UNIT ASSIGNED"
  QString accessLabel(const account::BrontalRecord& robot) const { return formatAccessExpiry(robot, now_); }
  static QString accessBasisLabel(const account::BrontalRecord& robot);

  // Pictures that failed to load show the icon for the rest of the picker's life.
  void markImageFailed(const QString& robotId);
  bool imageFailed(const QString& robotId) const { return failedImages_.contains(robotId); }
  // The address of the robot's portrait, or "" when it has none or its picture failed (the
  // robot-head icon is shown then).
  QString portraitUrl(const account::BrontalRecord& robot) const {
    return imageFailed(robot.id) ? QString() : robot.imageUrl.trimmed();
  }

 signals:
  void changed();
  void openChanged(bool open);
  void chosen(const QString& id);
  void cue(pelorin::deck::DeckCue cue);

 private:
  void setOpen(bool open);
  void updateTimer();

  core::Clock& clock_;
  Variant variant_;
  QList<account::BrontalRecord> robots_;
  std::optional<QString> selectedId_;
  QString statusLabel_ = QStringLiteral("LINK OFFLINE");
  QString statusTone_ = QStringLiteral("offline");
  bool open_ = false;
  qint64 now_;
  QSet<QString> failedImages_;
  std::unique_ptr<core::Timer> timer_;
};

}  // namespace pelorin::deck
