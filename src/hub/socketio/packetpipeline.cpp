/*
 * Decodes the messages of a connection in arrival order and hands finished packets to deliver_.
 * add() decodes at once when idle and queues otherwise. A long text goes to a pool thread together
 * with the decoder; onWorkerDone() takes the decoder back on the owner's thread, delivers and
 * drains the queue. generation_ voids results from before a reset(), and channel_ lets a worker
 * outlive the pipeline. deliver_ may reset or destroy the pipeline, so the code checks for both
 * before it goes on with the queue.
 */
#include "hub/socketio/packetpipeline.h"

#include "core/logging.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace pelorin::sio {

namespace {

// Raised before the pool gets a job and lowered after its parse, just before the result is posted.
std::atomic<int> gJobs{0};

struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool hold = false;
};

Gate& gate() {
  static Gate g;
  return g;
}

// Two threads: a parse voided by a new connection may still be running while the new
// connection's first long packet starts.
QThreadPool& pool() {
  // Never deleted, so no destructor waits at program exit for a running parse.
  static QThreadPool* p = [] {
    auto* created = new QThreadPool;
    created->setMaxThreadCount(2);
    created->setExpiryTimeout(30000);
    return created;
  }();
  return *p;
}

}  // namespace

// How a worker reaches the owner: the inbox lives on the owner's thread and is cleared, under the
// lock, before the pipeline goes away; results posted to it earlier die with it.
struct PacketPipeline::Channel {
  QMutex mutex;
  QObject* inbox = nullptr;
  PacketPipeline* owner = nullptr;
};

struct PacketPipeline::Result {
  quint64 generation = 0;
  QString latestName;
  QByteArray data;
  std::unique_ptr<Decoder> decoder;
  Decoder::Status status = Decoder::Status::Incomplete;
  Packet packet;
  QString error;
};

PacketPipeline::PacketPipeline(DecodeOptions options, Deliver deliver)
    : options_(std::move(options)),
      deliver_(std::move(deliver)),
      decoder_(std::make_unique<Decoder>()),
      inbox_(std::make_unique<QObject>()),
      channel_(std::make_shared<Channel>()),
      alive_(std::make_shared<bool>(true)) {
  decoder_->setShaper(options_.shape);
  channel_->inbox = inbox_.get();
  channel_->owner = this;
}

// A worker holding the lock finishes posting first, and its call dies with inbox_; a later one
// finds no inbox and drops its result.
PacketPipeline::~PacketPipeline() {
  QMutexLocker lock(&channel_->mutex);
  channel_->inbox = nullptr;
  channel_->owner = nullptr;
}

int PacketPipeline::jobsInFlight() {
  return gJobs.load();
}

void PacketPipeline::holdWorkersForTesting(bool hold) {
  Gate& g = gate();
  {
    std::lock_guard lock(g.mutex);
    g.hold = hold;
  }
  g.opened.notify_all();
}

void PacketPipeline::reset() {
  ++generation_;
  queue_.clear();
  // A voided worker may still run, but its result will be ignored, so new packets need not wait
  // for it.
  working_ = false;
  refusalsLogged_.clear();
  // The decoder of a voided parse stays with it.
  decoder_ = std::make_unique<Decoder>();
  decoder_->setShaper(options_.shape);
}

// For 2/chat,17["move",1] the comma is at 6, the digits end before 9 and the name starts at 11,
// giving move. An empty result means the packet is not a plain event or could not be named.
QString PacketPipeline::eventName(const QByteArray& data) const {
  // 2[/nsp,][id]["name",...: enough of the packet to name it without parsing it.
  const qsizetype n = data.size();
  if (n < 4 || data.at(0) != '2') return {};
  qsizetype pos = 1;
  if (data.at(pos) == '/') {
    const qsizetype comma = data.indexOf(',', pos);
    if (comma < 0 || comma - pos > 256) return {};
    pos = comma + 1;
  }
  while (pos < n && data.at(pos) >= '0' && data.at(pos) <= '9') ++pos;
  if (pos + 1 >= n || data.at(pos) != '[' || data.at(pos + 1) != '"') return {};
  pos += 2;
  const qsizetype end = data.indexOf('"', pos);
  if (end < 0 || end - pos > 128) return {};
  const QByteArray name = data.sliced(pos, end - pos);
  // The name is compared unparsed, and the quote found may itself be escaped, so such a name is
  // not used.
  if (name.contains('\\')) return {};
  return QString::fromUtf8(name);
}

bool PacketPipeline::refuseOversized(const Item& item) {
  if (item.binary || options_.maxTextBytes.isEmpty()) return false;
  const QString name = item.latestName.isEmpty() ? eventName(item.data) : item.latestName;
  // No entry means no cap. With a cap of 1000, 1000 bytes pass and 1001 are refused.
  const qsizetype cap = options_.maxTextBytes.value(name, -1);
  if (cap < 0 || item.data.size() <= cap) return false;
  if (!refusalsLogged_.contains(name)) {
    refusalsLogged_.insert(name);
    qCWarning(lcHub).noquote() << "dropped a" << name << "packet of" << item.data.size() << "bytes, over its cap of"
                               << cap << "(logged once per connection)";
  }
  return true;
}

void PacketPipeline::add(const QByteArray& data, bool binary) {
  Item item{data, binary, {}};
  if (!binary && !options_.latestOnly.isEmpty()) {
    const QString name = eventName(data);
    if (!name.isEmpty() && options_.latestOnly.contains(name)) item.latestName = name;
  }
  if (!isBusy()) {
    process(std::move(item));
    return;
  }
  // Checked before queueing so that a refused packet does not displace an older one of the same
  // event.
  if (refuseOversized(item)) return;
  // Waiting behind a long parse: an older packet of a newest-only event is no longer worth one.
  if (!item.latestName.isEmpty()) {
    // The newer packet goes to the back: a queue of frame, chat plus a new frame becomes chat,
    // frame. Binary items have no latestName, so attachments are not removed here.
    std::erase_if(queue_, [&](const Item& queued) { return queued.latestName == item.latestName; });
  }
  queue_.push_back(std::move(item));
}

// Needs decoder_ in place, so callers make sure that no worker has it.
void PacketPipeline::process(Item&& item) {
  if (refuseOversized(item)) return;
  if (!item.binary && options_.offThreadBytes > 0 && item.data.size() >= options_.offThreadBytes)
    startWorker(std::move(item));
  else
    decodeHere(item);
}

void PacketPipeline::decodeHere(const Item& item) {
  Decoder::Status status;
  if (item.binary) {
    status = decoder_->addBinary(item.data);
  } else {
    if (decoder_->isReconstructing())
      qCWarning(lcHub) << "dropped a binary packet whose attachments did not all arrive";
    status = decoder_->addText(item.data);
  }
  if (status == Decoder::Status::Error) {
    qCWarning(lcHub).noquote() << "dropped malformed Socket.IO packet:" << decoder_->errorString();
    return;
  }
  if (status == Decoder::Status::Complete) deliver_(decoder_->takePacket());
}

void PacketPipeline::startWorker(Item&& item) {
  if (decoder_->isReconstructing()) qCWarning(lcHub) << "dropped a binary packet whose attachments did not all arrive";
  working_ = true;
  auto result = std::make_shared<Result>();
  result->generation = generation_;
  result->latestName = item.latestName;
  result->data = std::move(item.data);
  // The decoder travels with the job, so no other packet of this connection can be decoded until
  // it is back.
  result->decoder = std::move(decoder_);
  std::shared_ptr<Channel> channel = channel_;
  gJobs.fetch_add(1);
  pool().start([result, channel] {
    {
      Gate& g = gate();
      std::unique_lock lock(g.mutex);
      g.opened.wait(lock, [&] { return !g.hold; });
    }
    result->status = result->decoder->addText(result->data);
    result->data = QByteArray();
    if (result->status == Decoder::Status::Complete)
      result->packet = result->decoder->takePacket();
    else if (result->status == Decoder::Status::Error)
      result->error = result->decoder->errorString();
    gJobs.fetch_sub(1);
    // Held while posting, so the destructor cannot clear the inbox between the check and the call.
    QMutexLocker lock(&channel->mutex);
    if (!channel->inbox) return;
    PacketPipeline* owner = channel->owner;
    QMetaObject::invokeMethod(
        channel->inbox, [owner, result]() mutable { owner->onWorkerDone(std::move(result)); }, Qt::QueuedConnection);
  });
}

void PacketPipeline::onWorkerDone(std::shared_ptr<Result> result) {
  // Leaves working_ and decoder_ alone: they belong to the new connection, which may have a worker
  // of its own.
  if (result->generation != generation_) return;  // a connection ago
  working_ = false;
  // Taken back even when attachments are still missing: those wait in the queue and need this same
  // decoder.
  decoder_ = std::move(result->decoder);
  const std::weak_ptr<bool> alive = alive_;
  const quint64 generation = generation_;
  if (result->status == Decoder::Status::Error) {
    qCWarning(lcHub).noquote() << "dropped malformed Socket.IO packet:" << result->error;
  } else if (result->status == Decoder::Status::Complete) {
    const bool stale = !result->latestName.isEmpty() &&
                       std::any_of(queue_.begin(), queue_.end(),
                                   [&](const Item& queued) { return queued.latestName == result->latestName; });
    if (!stale) deliver_(std::move(result->packet));
    if (alive.expired() || generation != generation_) return;
  }
  drain();
}

void PacketPipeline::drain() {
  const std::weak_ptr<bool> alive = alive_;
  // Stops when a packet goes to a worker; onWorkerDone() resumes with the rest.
  while (!working_ && !queue_.empty()) {
    Item item = std::move(queue_.front());
    queue_.pop_front();
    const quint64 generation = generation_;
    process(std::move(item));
    if (alive.expired() || generation != generation_) return;
  }
}

}  // namespace pelorin::sio
