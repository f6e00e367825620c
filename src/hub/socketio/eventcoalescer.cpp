/*
 * Thins out bursts of the listed events: the first passes at once, and later ones of the same name
 * and shape within the window replace each other until the timer passes the newest. A single
 * waiting slot serves all names, and any other packet sends the waiting one first, so order is
 * kept. Since pass_ may destroy this object, add() checks alive_ before going on.
 */
#include "hub/socketio/eventcoalescer.h"

#include "core/clock.h"

namespace pelorin::sio {

EventCoalescer::EventCoalescer(QStringList events, int windowMs, core::Clock& clock, Pass pass)
    : events_(std::move(events)),
      windowMs_(windowMs),
      clock_(clock),
      pass_(std::move(pass)),
      timer_(clock.createTimer()) {}

EventCoalescer::~EventCoalescer() = default;

QString EventCoalescer::plainEventName(const QByteArray& data) {
  // `2["name",...`: type EVENT, no namespace, no acknowledgement id.
  if (!data.startsWith("2[\"")) return {};
  const qsizetype end = data.indexOf('"', 3);
  if (end < 0) return {};
  const QByteArrayView name(data.constData() + 3, end - 3);
  if (name.contains('\\')) return {};
  return QString::fromUtf8(name);
}

// Drops number characters outside strings, so {"x":1.5} and {"x":-20} both give {"x":}. Different
// keys or string values give different shapes, and such events do not replace each other.
QByteArray EventCoalescer::shapeOf(const QByteArray& data) {
  QByteArray out;
  out.reserve(data.size());
  bool inString = false;
  bool escaped = false;
  for (const char c : data) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
      out.append(c);
      continue;
    }
    if (c == '"') inString = true;
    // A JSON number's characters; "true", "false" and "null" keep letters enough to differ.
    if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E') continue;
    out.append(c);
  }
  return out;
}

void EventCoalescer::add(const QByteArray& data, bool binary) {
  const QString name = binary ? QString() : plainEventName(data);
  if (name.isEmpty() || !events_.contains(name)) {
    if (!waiting_.isEmpty()) {
      const std::weak_ptr<bool> alive = alive_;
      sendWaiting();
      if (alive.expired()) return;
    }
    pass_(data, binary);
    return;
  }
  QByteArray shape = shapeOf(data);
  if (!waiting_.isEmpty()) {
    if (name == waitingName_ && shape == waitingShape_) {
      // The timer is not restarted, so a steady stream cannot postpone delivery beyond the window.
      waiting_ = data;  // says all the waiting one said, newer
      return;
    }
    const std::weak_ptr<bool> alive = alive_;
    sendWaiting();
    if (alive.expired()) return;
  }
  const qint64 now = clock_.nowMs();
  const auto last = passedMs_.constFind(name);
  // With a window of 100 ms and the last pass at 1000, an event at 1030 waits 70 ms.
  const qint64 wait = last == passedMs_.constEnd() ? 0 : *last + windowMs_ - now;
  if (wait <= 0 || wait > windowMs_) {  // a quiet window (or a clock that went back)
    passedMs_.insert(name, now);
    pass_(data, false);
    return;
  }
  waiting_ = data;
  waitingShape_ = std::move(shape);
  waitingName_ = name;
  timer_->start(int(wait), false, [this] { sendWaiting(); });
}

void EventCoalescer::sendWaiting() {
  timer_->stop();
  if (waiting_.isEmpty()) return;
  const QByteArray data = std::exchange(waiting_, {});
  waitingShape_.clear();
  passedMs_.insert(std::exchange(waitingName_, {}), clock_.nowMs());
  pass_(data, false);
}

// Discards the waiting event without passing it on; the next event of each name then passes at
// once.
void EventCoalescer::reset() {
  timer_->stop();
  waiting_.clear();
  waitingShape_.clear();
  waitingName_.clear();
  passedMs_.clear();
}

}  // namespace pelorin::sio
