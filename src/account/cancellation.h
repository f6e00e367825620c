#pragma once

#include <QObject>

#include <memory>

namespace pelorin::account {

// A cancellation handle: once cancelled, the requests that carry it end with a cancellation.
class Cancellation : public QObject {
  Q_OBJECT
 public:
  void cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    emit cancelled();
  }
  bool isCancelled() const { return cancelled_; }

 signals:
  void cancelled();

 private:
  bool cancelled_ = false;
};

using CancelHandle = std::shared_ptr<Cancellation>;

inline CancelHandle newCancelHandle() {
  return std::make_shared<Cancellation>();
}

}  // namespace pelorin::account
