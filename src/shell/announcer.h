#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>

class QWidget;

namespace pelorin::core {
class Clock;
class Timer;
}  // namespace pelorin::core

namespace pelorin::shell {

// What the console tells a screen reader without moving the focus: a status that changed, a link
// lost, a warning. Each announcement is the name of an accessible notification under the window
// that "shows" again (object:state-changed:showing on AT-SPI, which Orca speaks for the
// notification role whatever has the focus). Qt 6.4 has no announcement event and its AT-SPI
// bridge no live-region attributes; AT-SPI's own Announcement signal would have to go out on the
// bridge's private connection.
//
// At most one announcement goes out every kGapMs, so an operator can follow them; the first after
// a quiet spell goes out at the end of the moment it was raised in. While one waits: a newer
// status from the same source replaces it in its place (newest wins), and a status equal to what
// was last said for its source is not said again. Safety announcements are never replaced or
// dropped: they go out in order, before any waiting status.
class Announcer final : public QObject {
  Q_OBJECT
 public:
  enum class Kind { Status, Safety };
  static constexpr int kGapMs = 1500;

  explicit Announcer(core::Clock& clock, QObject* parent = nullptr);
  ~Announcer() override;

  // `source` names who speaks ("deck.status", "deck.log"): the unit of "newest wins". The text is
  // said as given, with the console's " // " separators read as pauses (". ").
  void announce(const QString& source, const QString& text, Kind kind = Kind::Status);
  // Announcements waiting for their turn.
  int pending() const { return int(queue_.size()); }
  // The text of the last announcement (what the notification is named).
  const QString& current() const { return current_; }
  QWidget* window() const { return window_; }

  // Widgets inside `window` find this announcer with of(); the notification's accessible parent
  // is `window`. One window at a time.
  void attach(QWidget* window);
  // The announcer attached to `widget` or one of its ancestors, or nullptr (a widget built alone,
  // as in a unit test).
  static Announcer* of(const QWidget* widget);

 signals:
  // An announcement went out.
  void announced(const QString& text);

 private:
  struct Entry {
    QString source;
    QString text;
    Kind kind;
  };
  void schedule();
  void speak(const Entry& entry);

  core::Clock& clock_;
  std::unique_ptr<core::Timer> timer_;
  QList<Entry> queue_;
  QHash<QString, QString> lastSaid_;  // by source
  std::int64_t lastAt_ = 0;
  bool spoke_ = false;
  QString current_;
  QPointer<QWidget> window_;
  QObject* node_;  // the accessible notification
};

// Announces through the announcer of `from`'s window; nothing when there is none.
void announce(const QWidget* from, const QString& source, const QString& text,
              Announcer::Kind kind = Announcer::Kind::Status);

}  // namespace pelorin::shell
