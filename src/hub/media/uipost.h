#pragma once

#include <QMutex>
#include <QObject>

#include <functional>

namespace pelorin::media {

// Hands work from GStreamer's threads to one object on the UI thread. post() may be called from
// any thread; the work runs later on the receiver's thread, never after detach() has returned
// there. Shared (std::shared_ptr) by every callback that may still fire.
class UiPost {
 public:
  explicit UiPost(QObject* receiver) : receiver_(receiver) {}

  void post(std::function<void()> work) {
    QMutexLocker lock(&mutex_);
    if (receiver_) QMetaObject::invokeMethod(receiver_, std::move(work), Qt::QueuedConnection);
  }
  // On the receiver's thread, before it goes.
  void detach() {
    QMutexLocker lock(&mutex_);
    receiver_ = nullptr;
  }

 private:
  QMutex mutex_;
  QObject* receiver_;
};

}  // namespace pelorin::media
