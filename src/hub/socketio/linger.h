#pragma once

#include <QObject>

namespace pelorin::sio {

// Connections that close in an orderly way after their owner has let go of them: a WebSocket
// waiting for the server's close frame, the last polling requests of a session. Each one keeps
// running on the event loop until it reports that it is done, and at most kMaxMs, so that what
// was sent before a disconnect reaches the server even when the client is destroyed right after.
//
// At program exit, after the UI is gone, drain() gives them their last chance.
class Linger {
 public:
  static constexpr int kMaxMs = 250;

  // Takes ownership of `object` (it loses its parent) until release() or kMaxMs.
  static void adopt(QObject* object);
  // The object is done: it is deleted on the next pass of the event loop. Safe to call from
  // the object's own signals, more than once, and for objects that were never adopted.
  static void release(QObject* object);
  // For a network manager adopted while its last requests run: releases it once none is running.
  static void releaseWhenIdle(QObject* network);
  // Whether `network` (a QNetworkAccessManager) has a request running.
  static bool busy(QObject* network);
  // How many objects are still closing.
  static int pending();
  // Runs the event loop until nothing is closing, at most `maxMs`. Returns whether all finished.
  static bool drain(int maxMs = kMaxMs);
};

}  // namespace pelorin::sio
