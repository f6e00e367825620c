/*
 * Puts numbered messages back in order before they reach the handler. push() and the functions
 * from sink() feed one shared State.
 */
#include "host/services/orderedchannel.h"

namespace pelorin::host {

OrderedChannel::OrderedChannel(Handler handler) : state_(std::make_shared<State>()) {
  state_->handler = std::move(handler);
}

void OrderedChannel::push(const QVariant& raw) {
  state_->push(raw);
}

HostChannel OrderedChannel::sink() const {
  // A weak reference, so a sink that outlives the channel drops its messages instead of keeping
  // the state alive.
  std::weak_ptr<State> weak = state_;
  return [weak](const QVariant& raw) {
    if (auto state = weak.lock()) state->push(raw);
  };
}

void OrderedChannel::State::push(const QVariant& raw) {
  if (released) return;
  const QVariantMap envelope = raw.toMap();
  bool ok = false;
  const qint64 index = envelope.value(QStringLiteral("index")).toLongLong(&ok);
  if (!ok || index < next || held.contains(index)) return;  // malformed or repeated
  held.insert(index, envelope.value(QStringLiteral("message")).toMap());
  // If 1 arrives before 0, it waits in `held`; the arrival of 0 then delivers both in this loop.
  while (!released && !held.isEmpty() && held.firstKey() == next) {
    const QVariantMap message = held.take(next);
    ++next;
    if (message.value(QStringLiteral("event")).toString() == QLatin1String("Finished")) {
      released = true;
      held.clear();
    }
    if (handler) handler(message);
  }
  if (released) handler = nullptr;
}

}  // namespace pelorin::host
