/*
 * Tests the host from inside, by calling its resource table, link rule and single-instance guard,
 * and from outside, by running HOST_PROBE as real processes and reading the lines they print.
 * Launches that share a data folder meet as first and later launch, so each test makes a folder of
 * its own. A test waits for READY before it starts another launch or sends a signal, since the
 * first copy has to be up by then. Where files are planted for a launch to find, identityFor gives
 * the names it will use and Listener plays the process at the other end.
 */
#include <QLockFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include "host/hostprocess.h"
#include "host/resourcekeys.h"
#include "host/resourcetable.h"
#include "host/schemelinks.h"
#include "host/singleinstance.h"

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>

using pelorin::host::ResourceTable;
using pelorin::host::SchemeLinks;
using pelorin::host::SingleInstance;

namespace {

// A running copy of the host probe with its output collected line by line.
struct Probe {
  QProcess process;
  // Grows over the life of the probe, and waitFor searches all of it. To wait for a line that may
  // have come before, clear it first.
  QByteArray out;

  // `extra` adds to the environment; a variable set to "<unset>" is removed.
  void start(const QString& dataDir, const QStringList& args, const QString& cwd = QString(),
             const QProcessEnvironment& extra = QProcessEnvironment()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("PELORIN_DATA_DIR", dataDir);
    // Applied last, so `extra` can also replace the two settings above. Removal needs a marker
    // because an environment being merged in can only name variables it has, and an empty value is
    // not the same as an unset one.
    for (const QString& key : extra.keys()) {
      if (extra.value(key) == QLatin1String("<unset>")) {
        env.remove(key);
      } else {
        env.insert(key, extra.value(key));
      }
    }
    process.setProcessEnvironment(env);
    if (!cwd.isEmpty()) process.setWorkingDirectory(cwd);
    process.start(HOST_PROBE, args);
  }
  // Returns at once when the text has already been read. It reads in steps of 100 ms without
  // running the test's event loop, so sockets and timers of the test itself stand still meanwhile.
  bool waitFor(const QByteArray& text, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!out.contains(text) && t.elapsed() < ms) {
      process.waitForReadyRead(100);
      out += process.readAllStandardOutput();
      // The process may have written between the read above and its end, so the rest is fetched
      // before giving up.
      if (process.state() == QProcess::NotRunning) {
        out += process.readAllStandardOutput();
        break;
      }
    }
    return out.contains(text);
  }
  // A failed check returns from the test early; this still ends the child and waits for it.
  ~Probe() {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished();
    }
  }
};

// A local socket listener, as another user on the machine would run one: binds `path`, then
// (when `uid` is not -1) gives the socket file to `uid` if asked and drops to that user before
// listening, so its peer credentials are that user's. Answers every hand-over with "ok" and
// prints what it received.
struct Listener {
  QProcess process;
  QByteArray out;

  bool start(const QString& path, int uid, bool giveSocketFile) {
    // The bind comes before the change of user because the folder may be closed to that user.
    // Groups and gid go before the uid, as a process that has given up root can no longer change
    // them. Each print is flushed, since output to a pipe would otherwise stay in Python's buffer.
    static const char script[] = R"(
import os, socket, sys
path, uid, give = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1"
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(path)
if uid >= 0:
    if give:
        os.chown(path, uid, uid)
    os.setgroups([])
    os.setgid(uid)
    os.setuid(uid)
s.listen(8)
print("LISTENING", flush=True)
while True:
    c, _ = s.accept()
    data = b""
    c.settimeout(2)
    try:
        while not data.endswith(b"\n"):
            piece = c.recv(65536)
            if not piece:
                break
            data += piece
        c.sendall(b"ok\n")
    except OSError:
        pass
    print("GOT", data.decode(errors="replace"), flush=True)
    c.close()
)";
    // With -c, Python puts "-c" in sys.argv[0], so the path is sys.argv[1].
    process.start("/usr/bin/python3", {"-c", script, path, QString::number(uid), giveSocketFile ? "1" : "0"});
    while (!out.contains("LISTENING") && process.waitForReadyRead(10000)) out += process.readAllStandardOutput();
    return out.contains("LISTENING");
  }
  // In rows that start no listener this returns an empty text, so callers need not ask first.
  // Otherwise it allows 200 ms for a message still on its way.
  QByteArray received() {
    if (process.state() == QProcess::NotRunning) return out;
    process.waitForReadyRead(200);
    out += process.readAllStandardOutput();
    return out;
  }
  ~Listener() {
    process.kill();
    process.waitForFinished();
  }
};

// The identity the host derives for a data folder.
QString identityFor(const QString& dataDir) {
  // The guard takes the data folder from the environment, so this process's own variable is
  // switched for the call and then put back.
  const QByteArray saved = qgetenv("PELORIN_DATA_DIR");
  qputenv("PELORIN_DATA_DIR", dataDir.toUtf8());
  const QString id = pelorin::host::SingleInstance::identityFor("org.ostelmar.quellor");
  qputenv("PELORIN_DATA_DIR", saved);
  return id;
}

// No account has to exist for it: chown and setuid take bare numbers. It only has to differ from
// the user running the tests.
constexpr int kOtherUid = 4242;

}  // namespace

class TestHostProcess : public QObject {
  Q_OBJECT
 private slots:
  // `served` is the key the table answers with. Whatever names no file of the table gets the page,
  // so that routes known only to the UI load it.
  void resourceLookup_data() {
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QString>("served");
    QTest::newRow("root") << "/"
                          << "/index.html";
    QTest::newRow("empty") << ""
                           << "/index.html";
    QTest::newRow("page without slash") << "index.html"
                                        << "/index.html";
    QTest::newRow("style sheet") << "/assets/theme.qss"
                                 << "/assets/theme.qss";
    QTest::newRow("sound cue") << "/assets/sound/wap7.wav"
                               << "/assets/sound/wap7.wav";
    QTest::newRow("font") << "/fonts/B612-Regular.otf"
                          << "/fonts/B612-Regular.otf";
    // The fallback does not look at the ending: a missing script is answered with the page as
    // text/html.
    QTest::newRow("made-up file") << "/assets/nothing-here.js"
                                  << "/index.html";
    QTest::newRow("two-word route") << "/deck/unit-7"
                                    << "/index.html";
    QTest::newRow("folder") << "/assets"
                            << "/index.html";
    QTest::newRow("dot segments") << "/assets/../index.html"
                                  << "/index.html";
    QTest::newRow("dot-dot escape") << "/../../etc/passwd"
                                    << "/index.html";
  }
  void resourceLookup() {
    QFETCH(QString, requested);
    QFETCH(QString, served);
    // Without a folder the table serves the files compiled into the program.
    const ResourceTable table;
    const auto resource = table.serve(requested);
    QVERIFY(resource.has_value());
    QCOMPARE(resource->path, served);
    QVERIFY(!resource->bytes.isEmpty());
    if (served == "/index.html") {
      QCOMPARE(resource->contentType, QString("text/html"));
      // The path alone would not show that the bytes belong to it; this element is looked for as
      // proof of the real page.
      QVERIFY(resource->bytes.contains("<div id=\"root\"></div>"));
    }
  }

  void resourceLookupTriesHtmlThenIndex() {
    QTemporaryDir dir;
    for (const char* f : {"/index.html", "/about.html", "/docs/index.html"}) {
      QDir().mkpath(QFileInfo(dir.path() + f).absolutePath());
      QFile file(dir.path() + f);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(f);
    }
    const ResourceTable table(dir.path());
    // A name is tried as it stands, then with .html, then as a folder with index.html. "docs"
    // first gets its leading "/", finds no /docs.html and ends at /docs/index.html.
    QCOMPARE(*table.resolve("/about"), QString("/about.html"));
    QCOMPARE(*table.resolve("docs"), QString("/docs/index.html"));
    QCOMPARE(*table.resolve("//about"), QString("/index.html"));  // only one "/" is removed
    QString error;
    QVERIFY(pelorin::host::buildHostContext(&error, table).has_value());
    // A table without index.html cannot start a host, and the error has to name the missing file.
    QVERIFY(!pelorin::host::buildHostContext(&error, ResourceTable(dir.path() + "/none")).has_value());
    QVERIFY(error.contains("index.html"));
  }

  // Qt's own libraries register resources under the same ":" root ("/qt-project.org/...",
  // "/qpdf/..."); none of them is the table's, and each such path yields the page.
  void servesOnlyTheTablesOwnKeys() {
    const ResourceTable table;
    QStringList foreign;
    for (const QString folder : {":/qt-project.org", ":/qpdf"}) {
      // Drops the ":" so that the key has the form of a requested path: ":/qpdf/x" becomes
      // "/qpdf/x".
      QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
      while (it.hasNext()) foreign << it.next().mid(1);
    }
    // Without any foreign resource the loop below would pass without testing a thing.
    QVERIFY(!foreign.isEmpty());
    for (const QString& key : foreign) {
      // Shows that Qt can open the resource, so the page is served because the key is not the
      // table's and not because the file is missing.
      QVERIFY2(QFile::exists(":" + key), qPrintable(key));
      QVERIFY2(!table.contains(key), qPrintable(key));
      QCOMPARE(table.serve(key)->path, QString("/index.html"));
    }
    // Every file the table was compiled from is served under its own key.
    QVERIFY(pelorin::host::compiledResourceKeys().contains("/index.html"));
    for (const QString& key : pelorin::host::compiledResourceKeys()) QCOMPARE(table.serve(key)->path, key);
  }

  // A folder root serves only what lies inside the folder once links and ".." are resolved.
  void folderRootStaysInsideTheFolder_data() {
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QString>("served");
    QTest::newRow("file inside") << "/inside.txt"
                                 << "/inside.txt";
    QTest::newRow("leading dot-dot") << "/../secret.txt"
                                     << "/index.html";
    QTest::newRow("two dot-dots") << "/../../secret.txt"
                                  << "/index.html";
    QTest::newRow("link to a file outside") << "/outside-link"
                                            << "/index.html";
    // The link is followed to decide whether the file lies inside, but the answer keeps the path
    // that was asked for.
    QTest::newRow("link to a file inside") << "/inside-link"
                                           << "/inside-link";
    // A comparison of bare text would let this through, as ".../table-other" starts with
    // ".../table". The check has to end at a folder boundary.
    QTest::newRow("sibling folder with the same prefix") << "/../table-other/x.txt"
                                                         << "/index.html";
  }
  void folderRootStaysInsideTheFolder() {
    QFETCH(QString, requested);
    QFETCH(QString, served);
    QTemporaryDir dir;
    const QString root = dir.path() + "/table";
    QVERIFY(QDir().mkpath(root) && QDir().mkpath(dir.path() + "/table-other"));
    // Each file holds its own path, so bytes from outside the root can be told by the words
    // "secret" and "table-other".
    for (const QString& f :
         {root + "/index.html", root + "/inside.txt", dir.path() + "/secret.txt", dir.path() + "/table-other/x.txt"}) {
      QFile file(f);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(f.toUtf8());
    }
    QVERIFY(QFile::link(dir.path() + "/secret.txt", root + "/outside-link"));
    QVERIFY(QFile::link(root + "/inside.txt", root + "/inside-link"));
    // The same through a linked folder name: the folder is resolved too.
    QVERIFY(QFile::link(root, dir.path() + "/table-link"));
    for (const QString& base : {root, dir.path() + "/table-link"}) {
      const auto resource = ResourceTable(base).serve(requested);
      QVERIFY(resource.has_value());
      QCOMPARE(resource->path, served);
      QVERIFY(!resource->bytes.contains("secret") && !resource->bytes.contains("table-other"));
    }
  }

  // A link counts only when it is the sole argument after the program name.
  void schemeRule_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("taken");
    QTest::newRow("one scheme url") << QStringList{"pelorin", "ostelmar-quellor://auth?token=a.b.c"} << true;
    QTest::newRow("upper-case scheme") << QStringList{"pelorin", "OSTELMAR-QUELLOR://auth"} << true;
    QTest::newRow("no argument") << QStringList{"pelorin"} << false;
    QTest::newRow("two arguments") << QStringList{"pelorin", "ostelmar-quellor://auth", "--x"} << false;
    QTest::newRow("other scheme") << QStringList{"pelorin", "https://example.org"} << false;
    QTest::newRow("not a url") << QStringList{"pelorin", "just words"} << false;
  }
  void schemeRule() {
    QFETCH(QStringList, args);
    QFETCH(bool, taken);
    SchemeLinks links({"ostelmar-quellor"});
    QSignalSpy spy(&links, &SchemeLinks::newUrls);
    QCOMPARE(links.examine(args), taken);
    QCOMPARE(spy.count(), taken ? 1 : 0);
    QCOMPARE(links.currentUrls(), taken ? QStringList{args.at(1)} : QStringList{});
  }

  void contextThreadHasLargeStack() {
    bool ran = false;
    QVERIFY(pelorin::host::runOnLargeStack([&] {
      // Both ends are written so that the stack really has to reach that far, and volatile keeps
      // the compiler from dropping the writes.
      volatile char big[6 * 1024 * 1024];  // far beyond what small default stacks allow
      big[0] = 1;
      big[sizeof(big) - 1] = 1;
      ran = big[0] == 1;
    }));
    // Read without a lock, which relies on runOnLargeStack returning only after the function has
    // run.
    QVERIFY(ran);
  }

  void secondLaunchHandsOverToFirst() {
    QTemporaryDir data, elsewhere;
    Probe first;
    first.start(data.path(), {"ostelmar-quellor://auth?token=first"});
    QVERIFY(first.waitFor("READY"));
    // A link given to the first launch is reported as CURRENT; one handed over later comes as NEW.
    QVERIFY(first.out.contains("CURRENT ostelmar-quellor://auth?token=first"));
    QVERIFY(first.out.contains("WINDOW main PELORIN"));

    Probe second;
    // Started in another folder, so that the line checked below must carry the second launch's
    // folder and not the first's.
    second.start(data.path(), {"ostelmar-quellor://auth?token=second"}, elsewhere.path());
    QVERIFY(second.process.waitForFinished(10000));
    QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process.exitCode(), 0);
    second.out += second.process.readAllStandardOutput();
    QVERIFY2(!second.out.contains("READY"), "the second launch built a UI");
    QVERIFY(first.waitFor("NEW ostelmar-quellor://auth?token=second"));
    QVERIFY(
        first.waitFor("PELORIN received a secondary launch from " + QDir(elsewhere.path()).absolutePath().toUtf8()));

    // With an extra argument nothing is delivered, but the line is still written.
    first.out.clear();
    Probe third;
    third.start(data.path(), {"ostelmar-quellor://auth?token=third", "--extra"}, elsewhere.path());
    QVERIFY(third.process.waitForFinished(10000));
    QCOMPARE(third.process.exitCode(), 0);
    QVERIFY(first.waitFor("PELORIN received a secondary launch from"));
    // Looked at only after the hand-over has been reported; before that, the absence of NEW would
    // prove nothing.
    QVERIFY(!first.out.contains("NEW"));
  }

  // The lock and the socket of the single-instance guard live only in a folder that no one else
  // can enter, and nothing there is trusted unless it is this user's: neither another user's
  // files in the shared temporary folder, nor a lock or a listener of another user.
  void handOverStaysPrivate_data() {
    QTest::addColumn<QString>("plant");
    QTest::addColumn<bool>("primary");  // false: the launch refuses to hand over
    QTest::newRow("lock and listener in the shared folder") << "shared listener" << true;
    QTest::newRow("a folder at the shared socket name") << "shared folder" << true;
    QTest::newRow("another user's lock, naming a live process") << "foreign lock" << true;
    QTest::newRow("another user's listener at the socket") << "foreign listener" << false;
    QTest::newRow("another user's socket file") << "foreign socket file" << false;
  }
  void handOverStaysPrivate() {
    QFETCH(QString, plant);
    QFETCH(bool, primary);
    const bool asOtherUser = plant.startsWith("foreign");
    // Giving files away and changing user both need root, so the foreign rows are skipped for
    // anyone else.
    if (asOtherUser && ::geteuid() != 0) QSKIP("needs root to act as another user");
    QTemporaryDir data, shared, runtime, scratch;  // QTemporaryDir folders are 0700
    const QString id = identityFor(data.path());
    QProcessEnvironment env;
    // QLockFile writes its owner's process id into the file and treats a lock as stale once that
    // process is gone. Copies of this one therefore look held for as long as the test runs.
    QLockFile liveLock(scratch.filePath("live.lock"));  // names this test, a live process
    QVERIFY(liveLock.tryLock(0));
    Listener listener;
    if (plant == "shared listener" || plant == "shared folder") {
      // Anyone can plant these in the shared temporary folder under the names a launch would use.
      env.insert("TMPDIR", shared.path());
      // Lock and listener belong to the test's own user here (-1), so their owner does not give
      // them away. The launch becomes primary only if it does not use the shared folder at all,
      // even with no runtime folder set.
      if (plant == "shared listener") {
        env.insert("XDG_RUNTIME_DIR", "<unset>");
        QVERIFY(QFile::copy(scratch.filePath("live.lock"), shared.filePath(id + ".lock")));
        QVERIFY(listener.start(shared.filePath(id), -1, false));
      } else {
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        // The inner folder makes the planted one impossible to delete as a file or as an empty
        // folder.
        QVERIFY(QDir().mkpath(shared.filePath(id + "/inside")));
      }
    } else {
      // Both variables name the same folder, so the launch meets the planted files whichever of
      // them it follows.
      env.insert("XDG_RUNTIME_DIR", runtime.path());
      env.insert("TMPDIR", runtime.path());
      const QString lock = runtime.filePath(id + ".lock");
      QVERIFY(QFile::copy(scratch.filePath("live.lock"), lock));
      if (plant == "foreign lock") {
        // With no listener behind it, the lock alone must not stop the launch, although the
        // process it names is alive.
        QCOMPARE(::chown(QFile::encodeName(lock).constData(), kOtherUid, kOtherUid), 0);
      } else {
        // In "foreign listener" the socket file still belongs to this user, and only the peer's
        // credentials show who is listening. In "foreign socket file" the file itself has another
        // owner as well.
        QVERIFY(listener.start(runtime.filePath(id), kOtherUid, plant == "foreign socket file"));
      }
    }

    Probe probe;
    probe.start(data.path(), {"ostelmar-quellor://auth?token=secret-token"}, QString(), env);
    if (primary) {
      // Becoming primary shows as READY. A refusal ends the launch with 101 instead, since going
      // on would mean a second copy or a token handed to a stranger.
      QVERIFY2(probe.waitFor("READY"), probe.out.constData());
    } else {
      QVERIFY(probe.process.waitForFinished(10000));
      QCOMPARE(probe.process.exitCode(), 101);
    }
    const QByteArray log = probe.process.readAllStandardError();
    if (!primary) QVERIFY2(log.contains("is not this user's; nothing was handed over"), log.constData());
    // The link holds a token, so neither the log nor the listener may show it, whichever way the
    // launch went.
    QVERIFY2(!log.contains("secret-token"), "the token was logged");
    QVERIFY2(!listener.received().contains("secret-token"), "the token went to someone else");
  }

  // A launch may carry up to a few MiB of arguments; they reach the running copy whole, and it
  // keeps running and taking later launches.
  void largeArgumentListsAreHandedOver() {
    QTemporaryDir data, elsewhere;
    Probe first;
    first.start(data.path(), {});
    QVERIFY(first.waitFor("READY"));
    QStringList large;
    // Linux limits a single argument to 128 KiB and all of them together to a share of the stack
    // limit, hence many pieces of 64 KiB instead of one large one.
    for (int i = 0; i < 24; ++i) large << QString(64 * 1024, QLatin1Char('a' + i));  // 1.5 MiB
    Probe second;
    second.start(data.path(), large, elsewhere.path());
    QVERIFY(second.process.waitForFinished(20000));
    QCOMPARE(second.process.exitCode(), 0);
    QVERIFY(first.waitFor("PELORIN received a secondary launch from"));
    first.out.clear();
    Probe third;
    // A plain link after the large launch shows that the first copy is still taking hand-overs.
    third.start(data.path(), {"ostelmar-quellor://auth?token=third"});
    QVERIFY(third.process.waitForFinished(10000));
    QCOMPARE(third.process.exitCode(), 0);
    QVERIFY(first.waitFor("NEW ostelmar-quellor://auth?token=third"));
  }

  // Both ends run in this process, so the arguments can be compared one by one; a probe's output
  // shows only lines.
  void handOverMessageArrivesWhole() {
    QTemporaryDir data;
    const QByteArray savedData = qgetenv("PELORIN_DATA_DIR"), savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("PELORIN_DATA_DIR", data.path().toUtf8());
    qunsetenv("XDG_RUNTIME_DIR");
    const QString id = SingleInstance::identityFor("org.ostelmar.quellor");
    SingleInstance first(id);
    QCOMPARE(first.claim({"pelorin"}, "/"), SingleInstance::Role::Primary);
    QVERIFY(first.listen());
    QSignalSpy launches(&first, &SingleInstance::secondaryLaunch);
    // Control characters are written six times as long in the message.
    QStringList arguments{"pelorin"};
    for (int i = 0; i < 40; ++i) {
      // Quotes, backslashes, control characters and a two-byte letter must all survive the trip,
      // behind text long enough (about 1.25 MiB in all) that the message cannot arrive in one
      // read.
      arguments << QString(32 * 1024, QLatin1Char('a' + i % 26)) + QString::fromUtf8("\x01\x02\t\"\\ \xc3\xa9");
    }
    // -1 is no role; it means that claim has not returned yet.
    std::atomic<int> role{-1};
    // claim blocks until it is answered, and `first` answers from this thread's event loop, so the
    // second instance needs a thread of its own.
    std::thread second([&] {
      SingleInstance instance(id);
      role = int(instance.claim(arguments, "/a working folder"));
    });
    // Runs the event loop while waiting; joining straight away would leave `first` unable to
    // answer.
    const bool answered = QTest::qWaitFor([&] { return role != -1; }, 20000);
    // The thread must be finished before the environment is changed back, as it may still read it.
    // No check stands between its start and this join: a failing one would return and destroy a
    // running std::thread, which ends the program.
    second.join();
    qputenv("PELORIN_DATA_DIR", savedData);
    // Set back to unset rather than to an empty value, which is a different thing to code that
    // looks for the variable.
    if (savedRuntime.isEmpty()) {
      qunsetenv("XDG_RUNTIME_DIR");
    } else {
      qputenv("XDG_RUNTIME_DIR", savedRuntime);
    }
    QVERIFY(answered);
    QCOMPARE(role.load(), int(SingleInstance::Role::HandedOver));
    QTRY_COMPARE(launches.count(), 1);
    QCOMPARE(launches.at(0).at(0).toStringList(), arguments);
    QCOMPARE(launches.at(0).at(1).toString(), QString("/a working folder"));
  }

  void exitAppEndsWithStatusZeroDuringHttp() {
    QTcpServer silent;  // accepts and never answers
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> held;
    connect(&silent, &QTcpServer::newConnection, this, [&] {
      while (auto* s = silent.nextPendingConnection()) held << s;
    });
    QTemporaryDir data;
    Probe probe;
    QProcessEnvironment extra;
    extra.insert("PROBE_MODE", "exit-during-http");
    extra.insert("PROBE_PORT", QString::number(silent.serverPort()));
    probe.start(data.path(), {}, QString(), extra);
    QVERIFY(probe.waitFor("READY"));
    // The probe's connection completes in the system's queue, but newConnection fires only in the
    // event loop, which this wait runs and waitFor does not.
    QTRY_VERIFY_WITH_TIMEOUT(!held.isEmpty(), 5000);  // the request is in flight
    QVERIFY(probe.waitFor("EXITING"));
    // The server never answers, so an exit that waited for the request would run past these 5 s.
    QVERIFY(probe.process.waitForFinished(5000));
    QCOMPARE(probe.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.process.exitCode(), 0);
  }

  // A termination signal ends the program as closing its window does: the UI's teardown runs and
  // the status is 0.
  void terminationSignalRunsTheTeardown_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
  }
  void terminationSignalRunsTheTeardown() {
    QFETCH(int, signal);
    QTemporaryDir data;
    Probe probe;
    probe.start(data.path(), {});
    // Before the handlers are in place a signal would simply kill the probe.
    QVERIFY(probe.waitFor("READY"));
    ::kill(pid_t(probe.process.processId()), signal);
    QVERIFY(probe.waitFor("TEARDOWN"));
    QVERIFY(probe.process.waitForFinished(10000));
    // QProcess reports death by a signal as CrashExit, so this tells a handled signal from a fatal
    // one.
    QCOMPARE(probe.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.process.exitCode(), 0);
  }

  // A teardown that does not end is cut short: by a second signal at once, else by the deadline.
  void stuckTeardownIsCutShort_data() {
    QTest::addColumn<bool>("second");
    QTest::newRow("second signal") << true;
    QTest::newRow("deadline") << false;
  }
  void stuckTeardownIsCutShort() {
    QFETCH(bool, second);
    QTemporaryDir data;
    Probe probe;
    QProcessEnvironment extra;
    extra.insert("PROBE_MODE", "slow-teardown");
    extra.insert("PROBE_TEARDOWN_MS", "120000");
    probe.start(data.path(), {}, QString(), extra);
    QVERIFY(probe.waitFor("READY"));
    ::kill(pid_t(probe.process.processId()), SIGTERM);
    QVERIFY(probe.waitFor("TEARDOWN"));
    // Sent only after TEARDOWN has been seen: a standard signal that is already pending is not
    // queued twice, so two sent together could count as one.
    if (second) ::kill(pid_t(probe.process.processId()), SIGTERM);
    // Far below the teardown's two minutes; the deadline is two seconds.
    QVERIFY(probe.process.waitForFinished(30000));
    probe.out += probe.process.readAllStandardOutput();
    // The earlier wait for TEARDOWN would match this longer line too, so the cut is proved by its
    // absence in all the output.
    QVERIFY(!probe.out.contains("TEARDOWN DONE"));
    QCOMPARE(probe.process.exitStatus(), QProcess::NormalExit);
    // Being cut short still counts as an ordinary end, with the same status as a finished
    // teardown.
    QCOMPARE(probe.process.exitCode(), 0);
  }
};

QTEST_MAIN(TestHostProcess)
#include "test_hostprocess.moc"
