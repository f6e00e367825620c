#pragma once

#include <QMap>
#include <QVariantMap>

#include <functional>
#include <memory>

#include "host/services/hostreply.h"

namespace pelorin::host {

// The UI side of a progress channel. Messages come as {"index": n, "message": {...}}; they are
// handed on in index order, starting at 0, and any that arrive early are held back until the
// missing ones have come. After the message whose "event" is "Finished" the channel releases
// itself and ignores anything further.
class OrderedChannel {
 public:
  using Handler = std::function<void(const QVariantMap& message)>;

  explicit OrderedChannel(Handler handler);

  // Feeds one raw message.
  void push(const QVariant& raw);
  // A channel function to hand to HostServices::invoke (shares this channel's state).
  HostChannel sink() const;

  bool released() const { return state_->released; }
  int heldBack() const { return int(state_->held.size()); }

 private:
  struct State {
    Handler handler;
    qint64 next = 0;
    QMap<qint64, QVariantMap> held;
    bool released = false;
    void push(const QVariant& raw);
  };
  std::shared_ptr<State> state_;
};

}  // namespace pelorin::host
