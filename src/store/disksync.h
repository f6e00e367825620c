#pragma once

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

struct sqlite3;

namespace pelorin::store {

// The local store's disk worker. The UI thread commits each write into the store's write-ahead
// log without waiting for the disk: the kernel holds it from then on, so a program that is killed
// loses nothing that was written. This worker, on a thread of its own, then forces the log to the
// disk (fdatasync) and folds it back into the main file, so that a power cut keeps every write
// older than one sync, in order (the log's checksums cut it at the first frame not on disk).
class DiskSync final {
 public:
  // `path` is the store's file, already open in WAL mode by its handle.
  explicit DiskSync(const QString& path);
  // Syncs what was requested and stops the worker.
  ~DiskSync();

  DiskSync(const DiskSync&) = delete;
  DiskSync& operator=(const DiskSync&) = delete;

  // False when the worker could not open the file: the handle then waits for the disk itself.
  bool available() const { return db_ != nullptr; }

  // Asks for everything committed so far to be put on disk; returns at once.
  void request();
  // Blocks until everything committed before the call is on disk.
  void waitForDisk();
  // Syncs done so far (for figures and tests).
  std::uint64_t syncs() const;

 private:
  void run();
  void syncOnce();

  const QString path_;
  sqlite3* db_ = nullptr;
  int walFd_ = -1;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::uint64_t requested_ = 0;
  std::uint64_t synced_ = 0;
  std::uint64_t syncs_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace pelorin::store
