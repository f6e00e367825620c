#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace pelorin::core {
class Clock;
class Timer;
}  // namespace pelorin::core

namespace pelorin::sio {

// Lets a fast stream of one kind of event through at most once per window, before anything is
// parsed: a robot's telemetry at 50 Hz costs a parse, a decode and a display update per message,
// while the operator sees at most one per display frame.
//
// The first packet of a named event after a quiet window passes at once. One that comes sooner
// waits until the window ends, and a newer one of the same event and the same shape takes its
// place: the same text once the numbers outside strings are left out (same keys, same texts, same
// flags and nulls; only numbers differ), so the newer one says everything the older one said. A
// packet of another shape, of another event, or any other packet that arrives first sends the
// waiting one on ahead of it, in order. Only plain EVENT packets of the default namespace without
// an acknowledgement are held; binary frames and everything else pass untouched.
class EventCoalescer final {
 public:
  using Pass = std::function<void(const QByteArray& data, bool binary)>;

  EventCoalescer(QStringList events, int windowMs, core::Clock& clock, Pass pass);
  ~EventCoalescer();
  EventCoalescer(const EventCoalescer&) = delete;
  EventCoalescer& operator=(const EventCoalescer&) = delete;

  // One Engine.IO message, in order. May pass it (and a waiting one before it) from within.
  void add(const QByteArray& data, bool binary);
  // A new connection: a waiting packet of the old one is dropped, the windows start afresh.
  void reset();
  bool isHolding() const { return !waiting_.isEmpty(); }

  // The event name of a plain EVENT packet of the default namespace without an acknowledgement
  // id whose name holds no escapes, else empty.
  static QString plainEventName(const QByteArray& data);
  // The packet's text without the numbers that stand outside strings.
  static QByteArray shapeOf(const QByteArray& data);

 private:
  void sendWaiting();

  QStringList events_;
  int windowMs_;
  core::Clock& clock_;
  Pass pass_;
  std::unique_ptr<core::Timer> timer_;
  QHash<QString, qint64> passedMs_;  // per event, when one last went on
  QByteArray waiting_;
  QByteArray waitingShape_;
  QString waitingName_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pelorin::sio
