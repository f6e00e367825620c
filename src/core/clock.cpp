/*
 * Supplies the current time and timers in two forms: system time with QTimer, and virtual time
 * that a caller moves by hand. A virtual timer enters itself in its clock's queue, and advance()
 * takes due entries off the front and fires them. It holds a plain pointer to that clock, so the
 * clock must outlive any active timer.
 */
#include "core/clock.h"

#include <QTimer>

#include <algorithm>

namespace pelorin::core {

namespace {

class QtTimer final : public Timer {
 public:
  QtTimer() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto cb = callback_;  // the callback may restart or destroy this timer
      if (cb) cb();
    });
  }
  void start(int ms, bool repeat, std::function<void()> callback) override {
    callback_ = std::move(callback);
    timer_.setSingleShot(!repeat);
    timer_.start(ms < 0 ? 0 : ms);
  }
  void stop() override { timer_.stop(); }
  bool isActive() const override { return timer_.isActive(); }

 private:
  QTimer timer_;
  std::function<void()> callback_;
};

}  // namespace

std::int64_t SystemClock::nowMs() const {
  return QDateTime::currentMSecsSinceEpoch();
}

std::unique_ptr<Timer> SystemClock::createTimer() {
  return std::make_unique<QtTimer>();
}

SystemClock& SystemClock::instance() {
  static SystemClock clock;
  return clock;
}

class ManualTimer final : public Timer {
 public:
  explicit ManualTimer(ManualClock* clock) : clock_(clock) {}
  ~ManualTimer() override { stop(); }
  void start(int ms, bool repeat, std::function<void()> callback) override {
    stop();
    interval_ = ms < 0 ? 0 : ms;
    repeat_ = repeat;
    callback_ = std::move(callback);
    key_ = clock_->schedule(this, clock_->nowMs() + interval_);
    active_ = true;
  }
  void stop() override {
    if (active_) clock_->unschedule(key_);
    active_ = false;
  }
  bool isActive() const override { return active_; }

  // Called by the clock when due; the entry has already been removed from the queue.
  void fire() {
    active_ = false;
    // Queued again before the callback runs, so that a stop() or start() inside the callback acts
    // on the next shot.
    if (repeat_) {
      // A zero interval becomes 1 ms; queued for the same moment, the timer would stay due and
      // advance() would never finish.
      key_ = clock_->schedule(this, clock_->nowMs() + (interval_ > 0 ? interval_ : 1));
      active_ = true;
    }
    // The copy keeps the function alive if it restarts or destroys this timer, and no member is
    // touched after the call.
    auto cb = callback_;
    if (cb) cb();
  }

 private:
  ManualClock* clock_;
  ManualClock::Key key_{};
  int interval_ = 0;
  bool repeat_ = false;
  bool active_ = false;
  std::function<void()> callback_;
};

ManualClock::ManualClock(std::int64_t startMs) : now_(startMs) {}

ManualClock::~ManualClock() = default;

std::unique_ptr<Timer> ManualClock::createTimer() {
  return std::make_unique<ManualTimer>(this);
}

ManualClock::Key ManualClock::schedule(ManualTimer* timer, std::int64_t due) {
  Key key{due, nextOrder_++};
  queue_.emplace(key, timer);
  return key;
}

void ManualClock::unschedule(const Key& key) {
  queue_.erase(key);
}

void ManualClock::advance(std::int64_t ms) {
  const std::int64_t target = now_ + (ms < 0 ? 0 : ms);
  // Looks at the front anew each time, since callbacks may add or remove entries. With a 3 ms
  // repeating timer, advance(10) fires at 3, 6 and 9.
  while (!queue_.empty() && queue_.begin()->first.due <= target) {
    auto it = queue_.begin();
    ManualTimer* timer = it->second;
    // An entry can be overdue after setNowMs() jumped ahead; time must not run backwards for it.
    now_ = std::max(now_, it->first.due);
    queue_.erase(it);
    timer->fire();
  }
  now_ = target;
}

}  // namespace pelorin::core
