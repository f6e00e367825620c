#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>
#include <sys/stat.h>

#include <csignal>

#include "store/jsonread.h"
#include "store/localstore.h"
#include "store/sessionstore.h"

using pelorin::store::LocalStore;
using pelorin::store::SessionStore;

namespace {

bool exec(sqlite3* db, const QByteArray& sql) {
  return sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A store file in the given journal mode, 64 rows over several pages, with the header of one
// table page overwritten: the file still opens, and only a check of its pages finds the damage.
// With `pendingLog`, a WAL file also keeps a last write in its log, as after a crash. Gives the
// damaged bytes of the main file, which is left in place.
QByteArray damagedDatabase(const QString& path, const char* journalMode, bool pendingLog = false) {
  const QString scratch = path + ".scratch";
  sqlite3* db = nullptr;
  if (sqlite3_open(QFile::encodeName(scratch).constData(), &db) != SQLITE_OK) return {};
  bool ok = exec(db, QByteArray("PRAGMA journal_mode=") + journalMode) && exec(db, "PRAGMA wal_autocheckpoint=0") &&
            exec(db, "CREATE TABLE kv (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)");
  ok = ok && exec(db, "BEGIN");
  for (int i = 0; ok && i < 64; ++i) {
    ok = exec(db, "INSERT INTO kv VALUES('key" + QByteArray::number(i) + "', '" + QByteArray(1000, 'v') + "')");
  }
  ok = ok && exec(db, "COMMIT") && exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
  if (pendingLog) {
    ok = ok && exec(db, "UPDATE kv SET value = 'changed' WHERE key = 'key0'");
    // Copy the file with its log while the writer still holds them, as a crash would leave them.
    ok = ok && QFile::copy(scratch + "-wal", path + "-wal");
  }
  QFile::copy(scratch, path);
  sqlite3_close(db);
  QFile file(path);
  if (!ok || !file.open(QIODevice::ReadWrite)) return {};
  QByteArray bytes = file.readAll();
  const qsizetype page = 4096;
  if (bytes.size() < 8 * page) return {};
  bytes.replace(6 * page, 12, QByteArray(12, '\xff'));  // a page in the middle of the table
  file.seek(0);
  file.write(bytes);
  return bytes;
}

}  // namespace

class TestLocalStore : public QObject {
  Q_OBJECT
 private slots:
  void roundTripAndFileModes() {
    QTemporaryDir dir;
    const QString folder = dir.path() + "/org.ostelmar.quellor";
    const QString path = folder + "/local-store.sqlite";
    {
      LocalStore store(path);
      QVERIFY(store.isOpen());
      QVERIFY(!store.get("missing"));
      store.set("ostelmar.activeBrontalId", "unit-7");
      store.set("ostelmar.activeBrontalId", "unit-8");
      store.set("text", QString::fromUtf8("ünïcødé \"quoted\" '; DROP TABLE kv; --"));
      store.remove("nothing-there");
      QCOMPARE(*store.get("ostelmar.activeBrontalId"), QString("unit-8"));
    }
    LocalStore reopened(path);
    QCOMPARE(*reopened.get("ostelmar.activeBrontalId"), QString("unit-8"));
    QCOMPARE(*reopened.get("text"), QString::fromUtf8("ünïcødé \"quoted\" '; DROP TABLE kv; --"));
    reopened.remove("text");
    QVERIFY(!reopened.get("text"));
    reopened.clear();
    QVERIFY(!reopened.get("ostelmar.activeBrontalId"));

    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0700u);
  }

  void writesNotifyEveryOtherHandle() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/s.sqlite";
    LocalStore a(path), b(path), c(path);
    QSignalSpy spyA(&a, &LocalStore::changed), spyB(&b, &LocalStore::changed), spyC(&c, &LocalStore::changed);
    a.set("k", "1");
    QCOMPARE(b.get("k").value_or(""), QString("1"));  // read right after the write, in another handle
    a.remove("k");
    b.clear();
    QTRY_COMPARE(spyC.count(), 3);
    QCOMPARE(spyC.at(0).at(0).toString(), QString("k"));
    QCOMPARE(spyC.at(1).at(0).toString(), QString("k"));
    QVERIFY(spyC.at(2).at(0).toString().isNull());  // cleared: no key
    QCOMPARE(spyB.count(), 2);
    QCOMPARE(spyA.count(), 1);  // a writer is not told of its own writes
    QVERIFY(spyA.at(0).at(0).toString().isNull());
  }

  // A damaged file is left byte for byte as it was: the store finds the damage before it writes
  // anything (switching a rollback-journal file to WAL alone rewrites its header).
  void damagedFileStartsWithDefaultsAndIsKept_data() {
    QTest::addColumn<QString>("damage");
    QTest::newRow("garbage behind the header") << "garbage";
    QTest::newRow("rollback-journal file with a damaged page") << "rollback journal";
    QTest::newRow("WAL file with a damaged page") << "wal";
    QTest::newRow("WAL file with a damaged page and a write in its log") << "wal with log";
  }
  void damagedFileStartsWithDefaultsAndIsKept() {
    QFETCH(QString, damage);
    QTemporaryDir dir;
    const QString path = dir.path() + "/s.sqlite";
    QByteArray before;
    if (damage == "garbage") {
      before = QByteArray("SQLite format 3") + QByteArray(4096, '\x5a');
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(before);
    } else {
      before = damagedDatabase(path, damage == "rollback journal" ? "DELETE" : "WAL", damage == "wal with log");
      QVERIFY(!before.isEmpty());
    }
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("local store unavailable"));
    {
      LocalStore store(path);
      QVERIFY(!store.isOpen());
      QVERIFY(!store.get("anything"));
      store.set("anything", "value");  // ignored, never a crash
      store.clear();
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY2(f.readAll() == before, "the damaged file was changed");
  }

  void lastCompletedWriteSurvivesKill9() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/s.sqlite";
    QProcess writer;
    writer.start(STORE_WRITER, {path});
    QVERIFY(writer.waitForStarted());
    long lastReported = 0;
    QByteArray pending;
    while (lastReported < 300) {
      QVERIFY2(writer.waitForReadyRead(10000), "writer stalled");
      pending += writer.readAllStandardOutput();
      const int nl = pending.lastIndexOf('\n');
      if (nl < 0) continue;
      const QList<QByteArray> lines = pending.left(nl).split('\n');
      lastReported = lines.last().trimmed().toLong();
      pending = pending.mid(nl + 1);
    }
    ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
    writer.waitForFinished();

    LocalStore store(path);
    QVERIFY(store.isOpen());
    const long counter = store.get("counter").value_or("0").toLong();
    QVERIFY2(counter >= lastReported, qPrintable(QString("%1 < %2").arg(counter).arg(lastReported)));
    const auto record = pelorin::store::json::parseObject(store.get("record"));
    QVERIFY(record.has_value());
    const long n = record->value("n").toInteger();
    QVERIFY(n == counter || n == counter - 1);
  }

  // The UI connection only appends to the log; the disk worker folds it back into the file, so
  // the log does not grow for as long as the program runs and the file alone holds every write.
  void diskWorkerFoldsTheLogIntoTheFile() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/s.sqlite";
    LocalStore store(path);
    QVERIFY(store.isOpen());
    for (int i = 0; i < 200; ++i) store.set(QString("key%1").arg(i % 20), QString(500, QChar('a' + i % 26)));
    store.set("last", "written");
    QCOMPARE(store.get("last").value_or(""), QString("written"));
    store.waitForDisk();
    QVERIFY(QFile::copy(path, dir.path() + "/alone.sqlite"));  // the main file without its log
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(dir.path() + "/alone.sqlite").constData(), &db, SQLITE_OPEN_READONLY,
                             nullptr),
             SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    QCOMPARE(sqlite3_prepare_v2(db, "SELECT value FROM kv WHERE key = 'last'", -1, &st, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_step(st), SQLITE_ROW);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))), QByteArray("written"));
    sqlite3_finalize(st);
    sqlite3_close(db);
  }

  void sessionStoreIsPlainMemory() {
    SessionStore s;
    QVERIFY(!s.get("ostelmar.last_explicit_logout_at"));
    s.set("ostelmar.last_explicit_logout_at", "1700000000000");
    QCOMPARE(*s.get("ostelmar.last_explicit_logout_at"), QString("1700000000000"));
    s.clear();
    QVERIFY(!s.get("ostelmar.last_explicit_logout_at"));
  }
};

QTEST_GUILESS_MAIN(TestLocalStore)
#include "test_localstore.moc"
