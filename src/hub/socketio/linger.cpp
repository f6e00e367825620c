#include "hub/socketio/linger.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkReply>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace pelorin::sio {

namespace {

// Every lingering object lives on the UI thread, so a plain set suffices.
QSet<QObject*>& held() {
  static QSet<QObject*> objects;
  return objects;
}

}  // namespace

void Linger::adopt(QObject* object) {
  if (!object || held().contains(object)) return;
  object->setParent(nullptr);
  held().insert(object);
  // Real time on purpose: this bounds a socket's life, it is not a behaviour of the protocol.
  QTimer::singleShot(kMaxMs, object, [object] { release(object); });
}

void Linger::release(QObject* object) {
  if (!held().remove(object)) return;
  object->disconnect();
  // Possibly inside one of the object's own signals: let it unwind first.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [object] { delete object; }, Qt::QueuedConnection);
}

bool Linger::busy(QObject* network) {
  if (!network) return false;
  const auto replies = network->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly);
  return std::any_of(replies.begin(), replies.end(), [](QNetworkReply* r) { return r->isRunning(); });
}

void Linger::releaseWhenIdle(QObject* network) {
  if (network && held().contains(network) && !busy(network)) release(network);
}

int Linger::pending() {
  return int(held().size());
}

bool Linger::drain(int maxMs) {
  QElapsedTimer elapsed;
  elapsed.start();
  QEventLoop loop;
  while (!held().isEmpty() && elapsed.elapsed() < maxMs) {
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  // Let the queued deletions run.
  QCoreApplication::sendPostedEvents();
  return held().isEmpty();
}

}  // namespace pelorin::sio
