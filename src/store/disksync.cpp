#include "store/disksync.h"

#include <fcntl.h>
#include <unistd.h>

#include <sqlite3.h>

#include "core/logging.h"

namespace pelorin::store {

DiskSync::DiskSync(const QString& path) : path_(path) {
  // A connection of its own, so the log is folded back by this thread and never by the UI's.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(path_.toUtf8().constData(), &db_, flags, nullptr) != SQLITE_OK) {
    qCWarning(lcStore).noquote() << "local store sync unavailable:" << (db_ ? sqlite3_errmsg(db_) : "")
                                 << "- each write waits for the disk";
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
  } else {
    sqlite3_busy_timeout(db_, 2000);
    sqlite3_exec(db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  }
  thread_ = std::thread([this] { run(); });
}

DiskSync::~DiskSync() {
  waitForDisk();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  if (walFd_ >= 0) ::close(walFd_);
  if (db_) sqlite3_close_v2(db_);
}

void DiskSync::request() {
  {
    std::lock_guard lock(mutex_);
    ++requested_;
  }
  wake_.notify_one();
}

void DiskSync::waitForDisk() {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = requested_;
  done_.wait(lock, [&] { return synced_ >= target; });
}

std::uint64_t DiskSync::syncs() const {
  std::lock_guard lock(mutex_);
  return syncs_;
}

void DiskSync::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || requested_ > synced_; });
    if (requested_ == synced_ && stopping_) return;
    // Everything requested so far is covered by one sync: requests that come while it runs wait
    // for the next.
    const std::uint64_t target = requested_;
    lock.unlock();
    syncOnce();
    lock.lock();
    synced_ = target;
    ++syncs_;
    done_.notify_all();
  }
}

void DiskSync::syncOnce() {
  if (walFd_ < 0) walFd_ = ::open((path_ + QStringLiteral("-wal")).toUtf8().constData(), O_RDONLY | O_CLOEXEC);
  if (walFd_ >= 0 && ::fdatasync(walFd_) != 0) qCWarning(lcStore) << "local store sync failed:" << errno;
  // Folds the log back into the main file (syncing both); writers go on meanwhile.
  if (db_) sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

}  // namespace pelorin::store
