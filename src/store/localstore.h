#pragma once

#include "store/keyvaluestore.h"

struct sqlite3;

namespace pelorin::store {

// The per-user persistent store: one SQLite file (WAL, synchronous=FULL) so that every write
// is on disk when it returns and a crash never leaves a half-written value. A file that cannot
// be opened or is damaged leaves the handle inert (reads give nothing, writes are skipped) and
// is never overwritten: the program starts with defaults and says so in the log.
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

 private:
  bool exec(const char* sql, const QString& key = {}, const QString& value = {}, bool bindValue = false);
  void notifyOthers(const QString& key);
  void closeDb();

  QString path_;
  QString canonical_;
  sqlite3* db_ = nullptr;
};

}  // namespace pelorin::store
