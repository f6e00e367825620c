/*
 * Keeps string pairs in one SQLite table, with a connection per handle. Opening checks the file,
 * switches it to write-ahead logging and leaves the waiting for the disk to a DiskSync worker.
 * Each successful write then asks the worker for a sync and queues changed() to the other handles
 * on the same path in this process. If opening fails, db_ stays null and the handle is inert:
 * reads report Failed and writes do nothing.
 */
#include "store/localstore.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPointer>

#include <sqlite3.h>

#include "core/logging.h"
#include "core/paths.h"
#include "store/disksync.h"

namespace pelorin::store {

namespace {

// Open handles per file, so a write through one reaches the others as a change notification.
QMultiHash<QString, LocalStore*>& registry() {
  static QMultiHash<QString, LocalStore*> handles;
  return handles;
}

QByteArray utf8(const QString& s) {
  return s.toUtf8();
}

}  // namespace

QString LocalStore::defaultPath() {
  return core::dataDir() + QStringLiteral("/local-store.sqlite");
}

LocalStore::LocalStore(const QString& path, QObject* parent) : KeyValueStore(parent), path_(path) {
  const QFileInfo info(path);
  core::ensurePrivateDir(info.absolutePath());
  // Symbolic links stay unresolved here. This is the registry key, so two handles notify each
  // other only if their absolute paths are equal.
  canonical_ = info.absoluteFilePath();

  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  int rc = sqlite3_open_v2(utf8(canonical_).constData(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    qCWarning(lcStore).noquote() << "local store unavailable:" << canonical_
                                 << (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)) << "- starting with defaults";
    // SQLite usually hands out a connection even when opening fails, and it has to be closed.
    if (db) sqlite3_close(db);
    return;
  }
  db_ = db;
  sqlite3_busy_timeout(db_, 2000);
  core::makeFilePrivate(canonical_);

  // A damaged file is detected before anything is written to it: switching a rollback-journal
  // file to WAL already rewrites its header, so the check comes first.
  bool ok = false;
  {
    sqlite3_stmt* st = nullptr;
    ok = sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &st, nullptr) == SQLITE_OK &&
         sqlite3_step(st) == SQLITE_ROW &&
         QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) == "ok";
    // Finalizing null does nothing, so this also fits a failed prepare.
    sqlite3_finalize(st);
  }
  ok = ok && exec("PRAGMA journal_mode=WAL") && exec("PRAGMA synchronous=FULL");
  ok = ok && exec("CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)");
  if (!ok) {
    qCWarning(lcStore).noquote() << "local store unavailable:" << canonical_ << sqlite3_errmsg(db_)
                                 << "- starting with defaults";
    // Closing the last connection would fold a write-ahead log into the damaged file.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    closeDb();
    return;
  }
  for (const char* side : {"-wal", "-shm"}) core::makeFilePrivate(canonical_ + QLatin1String(side));
  // The worker syncs and folds the log back; this connection only appends to it.
  sync_ = std::make_unique<DiskSync>(canonical_);
  if (sync_->available() && exec("PRAGMA synchronous=OFF") && exec("PRAGMA wal_autocheckpoint=0")) {
    sync_->request();
  } else {
    sync_.reset();
    exec("PRAGMA synchronous=FULL");
    exec("PRAGMA wal_autocheckpoint=1000");
  }
  // Reached only by a usable handle; inert ones are never notified.
  registry().insert(canonical_, this);
}

LocalStore::~LocalStore() {
  registry().remove(canonical_, this);
  closeDb();
}

void LocalStore::closeDb() {
  if (sync_) {
    sync_.reset();  // every write on disk first
    // The last connection to close folds the log back into the file: with the disk waited for.
    exec("PRAGMA synchronous=FULL");
  }
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

// Without a worker there is nothing to wait for: commits run with synchronous=FULL.
void LocalStore::waitForDisk() {
  if (sync_) sync_->waitForDisk();
}

bool LocalStore::exec(const char* sql, const QString& key, const QString& value, bool bindValue) {
  if (!db_) return false;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) return false;
  const QByteArray k = utf8(key), v = utf8(value);
  if (sqlite3_bind_parameter_count(st) >= 1)
    sqlite3_bind_text64(st, 1, k.constData(), sqlite3_uint64(k.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (bindValue) sqlite3_bind_text64(st, 2, v.constData(), sqlite3_uint64(v.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
  int rc;
  do {
    rc = sqlite3_step(st);
  } while (rc == SQLITE_ROW);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) {
    qCWarning(lcStore) << "local store access failed:" << sqlite3_errmsg(db_);
    return false;
  }
  return true;
}

std::optional<QString> LocalStore::get(const QString& key) const {
  ReadResult r = read(key);
  // Missing and Failed look the same from here; read() tells them apart.
  if (r.status != ReadStatus::Found) return std::nullopt;
  return std::move(r.value);
}

ReadResult LocalStore::read(const QString& key) const {
  // An inert handle has said so once when it was opened.
  if (!db_) return {ReadStatus::Failed, {}};
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT value FROM kv WHERE key = ?1", -1, &st, nullptr) != SQLITE_OK) {
    qCWarning(lcStore) << "local store read failed:" << sqlite3_errmsg(db_);
    return {ReadStatus::Failed, {}};
  }
  const QByteArray k = utf8(key);
  sqlite3_bind_text64(st, 1, k.constData(), sqlite3_uint64(k.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
  // Starts as Missing, which is what remains when the query ends without a row.
  ReadResult result;
  const int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    // The text belongs to the statement, so it is copied before the finalize below.
    result = {ReadStatus::Found, QString::fromUtf8(text, sqlite3_column_bytes(st, 0))};
  } else if (rc != SQLITE_DONE) {
    qCWarning(lcStore) << "local store read failed:" << sqlite3_errmsg(db_);
    result.status = ReadStatus::Failed;
  }
  sqlite3_finalize(st);
  return result;
}

void LocalStore::set(const QString& key, const QString& value) {
  if (exec("INSERT INTO kv(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value", key,
           value, true))
    written(key);
}

void LocalStore::remove(const QString& key) {
  // Deleting an absent key succeeds too, so the other handles are still notified.
  if (exec("DELETE FROM kv WHERE key = ?1", key)) written(key);
}

void LocalStore::clear() {
  if (exec("DELETE FROM kv")) written(QString());
}

// Called after the statement has committed, so the sync requested here covers it.
void LocalStore::written(const QString& key) {
  if (sync_) sync_->request();
  const auto handles = registry().values(canonical_);
  for (LocalStore* other : handles) {
    if (other == this) continue;
    QPointer<LocalStore> guard(other);
    // Queued, so listeners run from the event loop and not inside the write. The signal carries
    // only the key: after quick writes of "a" and "b", a listener may be called twice and read "b"
    // both times. The guard covers a handle destroyed before delivery.
    QMetaObject::invokeMethod(
        other,
        [guard, key] {
          if (guard) emit guard->changed(key);
        },
        Qt::QueuedConnection);
  }
}

}  // namespace pelorin::store
