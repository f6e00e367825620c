#pragma once

#include <QDateTime>
#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace pelorin::core {

class Clock;

// A timer whose time comes from a Clock. Owned by its user; stopping or destroying it
// cancels a pending shot.
class Timer {
 public:
  virtual ~Timer() = default;
  // Fires `callback` after `ms` milliseconds, then every `ms` when `repeat` is set.
  // Starting an active timer restarts it.
  virtual void start(int ms, bool repeat, std::function<void()> callback) = 0;
  virtual void stop() = 0;
  virtual bool isActive() const = 0;
};

// "Now" and timers for the UI layer. The product uses SystemClock; tests use ManualClock.
class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since the Unix epoch.
  virtual std::int64_t nowMs() const = 0;
  QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs()); }
  virtual std::unique_ptr<Timer> createTimer() = 0;
};

class SystemClock final : public Clock {
 public:
  std::int64_t nowMs() const override;
  std::unique_ptr<Timer> createTimer() override;
  static SystemClock& instance();
};

// Virtual time: nothing happens until advance() moves it forward. Timers fire in time order,
// with ties in the order they were started.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::int64_t startMs = 1'700'000'000'000);
  ~ManualClock() override;
  std::int64_t nowMs() const override { return now_; }
  std::unique_ptr<Timer> createTimer() override;

  void setNowMs(std::int64_t ms) { now_ = ms; }
  // Moves time forward by `ms`, firing every timer that falls due on the way.
  void advance(std::int64_t ms);
  int pendingTimers() const { return static_cast<int>(queue_.size()); }

 private:
  friend class ManualTimer;
  struct Key {
    std::int64_t due;
    std::uint64_t order;
    bool operator<(const Key& o) const { return due != o.due ? due < o.due : order < o.order; }
  };
  Key schedule(class ManualTimer* timer, std::int64_t due);
  void unschedule(const Key& key);

  std::int64_t now_;
  std::uint64_t nextOrder_ = 0;
  std::map<Key, class ManualTimer*> queue_;
};

}  // namespace pelorin::core
