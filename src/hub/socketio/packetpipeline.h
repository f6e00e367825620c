#pragma once

#include "hub/socketio/socketio_parser.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>

namespace pelorin::sio {

// How received packets are decoded (ClientOptions::decoding).
struct DecodeOptions {
  // Text packets at least this long are parsed on a worker thread; shorter ones where they arrive.
  // 0: every packet where it arrives.
  qsizetype offThreadBytes = 64 * 1024;
  // Events of which only the newest counts (a video frame): one that waits for its turn, or whose
  // parse ends after a newer one of the same name has arrived, is dropped. Plain EVENT packets only.
  QStringList latestOnly;
  // Longest text packet accepted per event name; a longer one is dropped before it is parsed,
  // logged once per connection and event.
  QHash<QString, qsizetype> maxTextBytes;
  // Applied to every event's arguments, on whichever thread parses it (see EventShaper).
  EventShaper shape;
  // Events let through at most once per coalesceMs before they are parsed, a newer one of the same
  // shape taking the place of one that waits (see EventCoalescer). Empty or 0: none.
  QStringList coalesce;
  int coalesceMs = 0;
};

// The Socket.IO decoding of one connection, feeding the client packets in the order they came.
//
// A long text packet is parsed on a worker so that the thread of the connection (the UI thread,
// which also carries the operator's keys and the robot's commands) never waits for it; what
// arrives meanwhile waits in order behind it, unparsed, and follows once it is back. Stale work is
// dropped by generation: reset() (a new connection) makes every result still on a worker void.
// Delivery happens on the owner's thread only.
class PacketPipeline final {
 public:
  using Deliver = std::function<void(Packet&& packet)>;

  PacketPipeline(DecodeOptions options, Deliver deliver);
  ~PacketPipeline();
  PacketPipeline(const PacketPipeline&) = delete;
  PacketPipeline& operator=(const PacketPipeline&) = delete;

  // One Engine.IO message, in order. May deliver at once, from within this call.
  void add(const QByteArray& data, bool binary);
  // A new connection: forgets what waits, voids what is on a worker, starts a fresh decoder.
  void reset();
  // A packet is on a worker, or waits behind one.
  bool isBusy() const { return working_ || !queue_.empty(); }

  // Test hooks: parses on workers in this process that have started and not yet handed back, and a
  // gate that holds every worker before it parses (so a test can act while a packet is in flight).
  static int jobsInFlight();
  static void holdWorkersForTesting(bool hold);

 private:
  struct Item {
    QByteArray data;
    bool binary = false;
    QString latestName;  // set when the packet is a plain EVENT named in latestOnly
  };
  struct Channel;
  struct Result;

  void process(Item&& item);
  void decodeHere(const Item& item);
  void startWorker(Item&& item);
  void onWorkerDone(std::shared_ptr<Result> result);
  void drain();
  bool refuseOversized(const Item& item);
  QString eventName(const QByteArray& data) const;

  DecodeOptions options_;
  Deliver deliver_;
  std::unique_ptr<Decoder> decoder_;  // null while a worker has it
  std::deque<Item> queue_;
  bool working_ = false;
  quint64 generation_ = 0;
  QSet<QString> refusalsLogged_;    // per connection
  std::unique_ptr<QObject> inbox_;  // receives the workers' results on the owner's thread
  std::shared_ptr<Channel> channel_;
  std::shared_ptr<bool> alive_;
};

}  // namespace pelorin::sio
