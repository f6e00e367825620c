#pragma once

#include <memory>

#include "store/keyvaluestore.h"

struct sqlite3;

namespace pelorin::store {

class DiskSync;

// The per-user persistent store: one SQLite file in WAL mode. A write is committed into the log
// before it returns (a read right after it sees it, in this handle and every other) but does not
// wait for the disk: the kernel holds it, so a program that ends or is killed after a write
// returned loses nothing. A worker (DiskSync) forces the log to the disk right after and folds
// it back into the file, off the UI thread; a power cut keeps the writes in order up to the last
// sync, and a crash never leaves a half-written value. A file that cannot be opened or is damaged
// leaves the handle inert (reads give nothing, writes are skipped) and is never overwritten: the
// program starts with defaults and says so in the log.
class LocalStore final : public KeyValueStore {
  Q_OBJECT
 public:
  // Opens (creating when missing) the file at `path`; mode 0600.
  explicit LocalStore(const QString& path, QObject* parent = nullptr);
  ~LocalStore() override;

  // The default file: "local-store.sqlite" in the per-user data folder.
  static QString defaultPath();

  bool isOpen() const { return db_ != nullptr; }
  QString path() const { return path_; }

  std::optional<QString> get(const QString& key) const override;
  ReadResult read(const QString& key) const override;
  void set(const QString& key, const QString& value) override;
  void remove(const QString& key) override;
  void clear() override;

  // Blocks until every write made so far is on the disk itself (the destructor does so too).
  void waitForDisk();

 private:
  bool exec(const char* sql, const QString& key = {}, const QString& value = {}, bool bindValue = false);
  // After a write: the worker puts it on disk, every other handle hears of it.
  void written(const QString& key);
  void closeDb();

  QString path_;
  QString canonical_;
  sqlite3* db_ = nullptr;
  std::unique_ptr<DiskSync> sync_;
};

}  // namespace pelorin::store
