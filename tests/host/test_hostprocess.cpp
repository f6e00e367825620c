#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include "host/hostprocess.h"
#include "host/resourcekeys.h"
#include "host/resourcetable.h"
#include "host/schemelinks.h"

using pelorin::host::ResourceTable;
using pelorin::host::SchemeLinks;

namespace {

// A running copy of the host probe with its output collected line by line.
struct Probe {
  QProcess process;
  QByteArray out;

  void start(const QString& dataDir, const QStringList& args, const QString& cwd = QString(),
             const QProcessEnvironment& extra = QProcessEnvironment()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("PELORIN_DATA_DIR", dataDir);
    for (const QString& key : extra.keys()) env.insert(key, extra.value(key));
    process.setProcessEnvironment(env);
    if (!cwd.isEmpty()) process.setWorkingDirectory(cwd);
    process.start(HOST_PROBE, args);
  }
  bool waitFor(const QByteArray& text, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!out.contains(text) && t.elapsed() < ms) {
      process.waitForReadyRead(100);
      out += process.readAllStandardOutput();
      if (process.state() == QProcess::NotRunning) {
        out += process.readAllStandardOutput();
        break;
      }
    }
    return out.contains(text);
  }
  ~Probe() {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished();
    }
  }
};

}  // namespace

class TestHostProcess : public QObject {
  Q_OBJECT
 private slots:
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
    const ResourceTable table;
    const auto resource = table.serve(requested);
    QVERIFY(resource.has_value());
    QCOMPARE(resource->path, served);
    QVERIFY(!resource->bytes.isEmpty());
    if (served == "/index.html") {
      QCOMPARE(resource->contentType, QString("text/html"));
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
    QCOMPARE(*table.resolve("/about"), QString("/about.html"));
    QCOMPARE(*table.resolve("docs"), QString("/docs/index.html"));
    QCOMPARE(*table.resolve("//about"), QString("/index.html"));  // only one "/" is removed
    QString error;
    QVERIFY(pelorin::host::buildHostContext(&error, table).has_value());
    QVERIFY(!pelorin::host::buildHostContext(&error, ResourceTable(dir.path() + "/none")).has_value());
    QVERIFY(error.contains("index.html"));
  }

  // Qt's own libraries register resources under the same ":" root ("/qt-project.org/...",
  // "/qpdf/..."); none of them is the table's, and each such path yields the page.
  void servesOnlyTheTablesOwnKeys() {
    const ResourceTable table;
    QStringList foreign;
    for (const QString folder : {":/qt-project.org", ":/qpdf"}) {
      QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
      while (it.hasNext()) foreign << it.next().mid(1);
    }
    QVERIFY(!foreign.isEmpty());
    for (const QString& key : foreign) {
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
    QTest::newRow("link to a file inside") << "/inside-link"
                                           << "/inside-link";
    QTest::newRow("sibling folder with the same prefix") << "/../table-other/x.txt"
                                                         << "/index.html";
  }
  void folderRootStaysInsideTheFolder() {
    QFETCH(QString, requested);
    QFETCH(QString, served);
    QTemporaryDir dir;
    const QString root = dir.path() + "/table";
    QVERIFY(QDir().mkpath(root) && QDir().mkpath(dir.path() + "/table-other"));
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
      volatile char big[6 * 1024 * 1024];  // far beyond what small default stacks allow
      big[0] = 1;
      big[sizeof(big) - 1] = 1;
      ran = big[0] == 1;
    }));
    QVERIFY(ran);
  }

  void secondLaunchHandsOverToFirst() {
    QTemporaryDir data, elsewhere;
    Probe first;
    first.start(data.path(), {"ostelmar-quellor://auth?token=first"});
    QVERIFY(first.waitFor("READY"));
    QVERIFY(first.out.contains("CURRENT ostelmar-quellor://auth?token=first"));
    QVERIFY(first.out.contains("WINDOW main PELORIN"));

    Probe second;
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
    QVERIFY(!first.out.contains("NEW"));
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
    QTRY_VERIFY_WITH_TIMEOUT(!held.isEmpty(), 5000);  // the request is in flight
    QVERIFY(probe.waitFor("EXITING"));
    QVERIFY(probe.process.waitForFinished(5000));
    QCOMPARE(probe.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.process.exitCode(), 0);
  }
};

QTEST_MAIN(TestHostProcess)
#include "test_hostprocess.moc"
