// The update service against the fleet simulator's release feed, whose packages are signed
// by Debian's minisign with the simulator's test key.
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include "fleetsim.h"
#include "host/services/hostapi.h"
#include "host/services/hostservices.h"
#include "host/services/installer.h"
#include "host/services/orderedchannel.h"
#include "updatercall.h"

using namespace pelorin::host;

namespace {

// Installs nothing: it notes the size of each package that gets this far and returns a null
// string, with which the install call comes back ok. An empty list therefore shows that the
// service turned the call down before the installer.
class KeepingInstaller final : public Installer {
 public:
  QString install(const QByteArray& package, const QString&) override {
    sizes.append(package.size());
    return {};
  }
  QList<qint64> sizes;
};

// The progress of one download as the UI sees it.
struct Progress {
  // The channel's callback holds `this`, so a Progress must stay where it was built. A missing
  // chunkLength reads as 0, which lets the same line handle events that carry no chunk; total
  // stays -1 until an event brings contentLength.
  QStringList events;
  qint64 total = -1;
  qint64 received = 0;
  OrderedChannel channel{[this](const QVariantMap& m) {
    events << m.value("event").toString();
    const QVariantMap data = m.value("data").toMap();
    if (data.contains("contentLength")) total = data.value("contentLength").toLongLong();
    received += data.value("chunkLength").toLongLong();
  }};
};

}  // namespace

// The simulator and the installer are shared by all tests, while each test builds its own host.
// Release settings stay in the simulator between tests, so a test posts /reset or sets the fields
// it depends on.
class TestUpdaterFleetSim : public QObject {
  Q_OBJECT
  FleetSim sim_;
  QTemporaryDir dir_;
  std::shared_ptr<KeepingInstaller> installer_ = std::make_shared<KeepingInstaller>();

  // Returns null when the key file cannot be opened. The whole text of that file goes into the
  // config as base64. The current version is one below the 0.1.11 that feedAndPackages expects to
  // be offered.
  std::unique_ptr<HostServices> makeHost(bool legacySignatures = false) {
    QFile key(FleetSim::sourceDir() + "/tools/fleetsim/keys/test-release.pub");
    if (!key.open(QIODevice::ReadOnly)) return nullptr;
    UpdaterConfig config;
    config.endpoint = QUrl(sim_.release().toString() + "/latest-standby.json");
    config.publicKey = key.readAll().toBase64();
    config.allowLoopbackHttp = true;
    config.target = "linux-x86_64";
    config.currentVersion = "0.1.10";
    config.legacySignatures = legacySignatures;
    HostServicesSetup setup;
    setup.updater = config;
    setup.opener = std::make_shared<NoOpener>();
    setup.cookieFile = dir_.filePath(".cookies");
    setup.installer = installer_;
    return std::make_unique<HostServices>(std::move(setup));
  }

  // A failed check is only logged here; the handle is then an invalid QVariant.
  QVariant checkedHandle(HostServices& host) {
    const HostReply checked = callUpdater(host, "check", {{"timeout", 30000}});
    if (!checked.ok) qWarning() << checked.error;
    return checked.value.toMap().value("handle");
  }

  // The filter leaves out requests for the feed itself, so a test counts package transfers alone.
  QJsonArray packageRequests() { return sim_.call("GET", "/requests?host=release&path=/packages/*").toArray(); }

 private slots:
  // When this fails QtTest runs none of the tests below.
  void initTestCase() { QVERIFY2(sim_.start(), qPrintable(sim_.error())); }

  void feedAndPackages_data() {
    QTest::addColumn<QString>("signature");
    QTest::addColumn<bool>("legacyChannel");
    QTest::addColumn<bool>("corrupt");
    QTest::addColumn<bool>("verifies");
    QTest::newRow("prehashed") << "prehashed" << false << false << true;
    QTest::newRow("legacy, legacy channel") << "legacy" << true << false << true;
    QTest::newRow("legacy, prehashed channel") << "legacy" << false << false << false;
    QTest::newRow("one bit flipped") << "prehashed" << false << true << false;
  }
  void feedAndPackages() {
    QFETCH(QString, signature);
    QFETCH(bool, legacyChannel);
    QFETCH(bool, corrupt);
    QFETCH(bool, verifies);
    // All three settings are posted for each row, so that nothing carries over from the row
    // before.
    sim_.call("POST", "/release", {{"available", true}, {"signature", signature}, {"corrupt_signature", corrupt}});
    auto host = makeHost(legacyChannel);
    QVERIFY(host);
    const HostReply checked = callUpdater(*host, "check", {{"timeout", 30000}});
    QVERIFY2(checked.ok, qPrintable(checked.error));
    const QVariantMap record = checked.value.toMap();
    QCOMPARE(record.value("version").toString(), QString("0.1.11"));
    const HostReply downloaded = callUpdater(*host, "download", {{"handle", record.value("handle")}});
    // A bad signature does not fail the check: the record is accepted in every row, and the
    // verdict comes with the download.
    QCOMPARE(downloaded.ok, verifies);
    if (!verifies) QVERIFY(downloaded.error.startsWith(QLatin1String(kUpdateSignatureText)));
  }

  // A transfer cut off after some bytes goes on with a range request from where its bytes end,
  // at most kMaxResumes times; without a length (chunked) it cannot, and the download fails.
  // (Qt itself may send a request again when a connection ends before its answer began; such
  // a repeat carries the same headers as the first, range included, so repeats are counted once.)
  void interruptedDownloadResumes_data() {
    QTest::addColumn<bool>("withLength");
    QTest::addColumn<int>("cuts");
    QTest::addColumn<bool>("completes");
    QTest::newRow("two cuts") << true << 2 << true;
    // 100 cuts never run out here: 300000 bytes in pieces of 40000 need 8 answers. The row holds
    // only while kMaxResumes is below 7, since 7 resumes would reach the end.
    QTest::newRow("every answer cut") << true << 100 << false;
    QTest::newRow("no length, no resume") << false << 100 << false;
  }
  void interruptedDownloadResumes() {
    QFETCH(bool, withLength);
    QFETCH(int, cuts);
    QFETCH(bool, completes);
    const int size = 300000;
    sim_.call("POST", "/reset");
    sim_.call("POST", "/release",
              {{"platforms", QJsonArray{"linux-x86_64"}},
               {"package_size", size},
               {"content_length", withLength},
               {"interrupt_after", 40000},
               {"interruptions", cuts}});
    // Requests logged before this point would be counted as transfers of this download.
    sim_.call("DELETE", "/requests");
    auto host = makeHost();
    const QVariant handle = checkedHandle(*host);
    Progress progress;
    const HostReply d = callUpdater(*host, "download", {{"handle", handle}}, progress.channel.sink());
    QVERIFY2(d.ok == completes, qPrintable(d.error));
    QStringList ranges;
    for (const QJsonValue& request : packageRequests()) {
      const QJsonObject headers = request.toObject().value("headers").toObject();
      // Range offsets count bytes of the body as sent, so a compressed answer would not fit
      // together with the bytes already held.
      QCOMPARE(headers.value("accept-encoding").toString(), QString("identity"));
      if (!headers.contains("range")) continue;
      ranges << headers.value("range").toString();
      // If-Range makes a server send the whole file when it has changed, instead of a piece that
      // belongs to another package.
      QVERIFY(headers.contains("if-range"));
    }
    ranges.removeDuplicates();
    QStringList expected;
    // With two cuts the ranges are bytes=40000- and bytes=80000-. A repeat sent by Qt can use up a
    // cut without a new range, so the completing row accepts fewer ranges than cuts, but not more.
    const int resumes = !withLength ? 0 : completes ? qMin(int(ranges.size()), cuts) : Updater::kMaxResumes;
    for (int i = 1; i <= resumes; ++i) expected << QString("bytes=%1-").arg(40000 * i);
    QCOMPARE(ranges, expected);
    if (!completes) return;
    // With no ranges at all the expected list above would be empty too and would match, so a
    // resume has to be asked for separately.
    QVERIFY(!ranges.isEmpty());
    QTRY_VERIFY(progress.channel.released());
    // To the UI a resumed transfer is one download: one Started, the full length rather than what
    // a resume still has to fetch, and no byte counted twice.
    QCOMPARE(progress.events.count("Started"), 1);
    QCOMPARE(progress.total, qint64(size));
    QCOMPARE(progress.received, qint64(size));
  }

  // One verified package per release: a retry drops the bytes of the one before.
  void retryKeepsOnePackage() {
    sim_.call("POST", "/reset");
    sim_.call("POST", "/release", {{"platforms", QJsonArray{"linux-x86_64"}}});
    auto host = makeHost();
    const QVariant handle = checkedHandle(*host);
    const HostReply first = callUpdater(*host, "download", {{"handle", handle}});
    const HostReply second = callUpdater(*host, "download", {{"handle", handle}});
    QVERIFY(first.ok && second.ok);
    installer_->sizes.clear();
    // The first bytes handle was valid until the second download finished. The single size below
    // shows that this refused call did not reach the installer.
    QVERIFY(!callUpdater(*host, "install", {{"handle", handle}, {"bytes", first.value}}).ok);
    QVERIFY(callUpdater(*host, "install", {{"handle", handle}, {"bytes", second.value}}).ok);
    QCOMPARE(installer_->sizes, QList<qint64>{65536});
  }

  void cancelStopsTheDownload() {
    sim_.call("POST", "/reset");
    // 24 MiB keeps the transfer running while Started is being handled; a small package could be
    // complete before the cancel.
    sim_.call("POST", "/release", {{"platforms", QJsonArray{"linux-x86_64"}}, {"package_size", 24 * 1024 * 1024}});
    auto host = makeHost();
    const QVariant handle = checkedHandle(*host);
    HostApi api(host.get());
    bool cancelled = false;
    // The cancel is made from inside the delivery of an event, so the service has to bear being
    // called back there.
    OrderedChannel channel([&](const QVariantMap& m) {
      if (m.value("event") == "Started" && !cancelled) {
        cancelled = true;
        api.cancelUpdate(handle.toLongLong());
      }
    });
    const HostReply d = callUpdater(*host, "download", {{"handle", handle}}, channel.sink());
    QVERIFY(cancelled);
    QVERIFY(!d.ok);
    QCOMPARE(d.error, QString::fromLatin1(kRequestCancelledText));
    // Nothing was kept: no bytes handle installs, and a new download may start.
    installer_->sizes.clear();
    // A cancelled download returns no bytes handle to try, so the first ten numbers are tried
    // instead.
    for (int bytes = 0; bytes < 10; ++bytes)
      QVERIFY(!callUpdater(*host, "install", {{"handle", handle}, {"bytes", bytes}}).ok);
    QVERIFY(installer_->sizes.isEmpty());
    // The same update handle is used again: the cancel ends one download, not the handle.
    QVERIFY(callUpdater(*host, "download", {{"handle", handle}}).ok);
  }

  // Having no update is a successful check with a null value, not an error.
  void nothingNewer() {
    sim_.call("POST", "/release", {{"available", false}, {"corrupt_signature", false}});
    auto host = makeHost();
    const HostReply checked = callUpdater(*host, "check", {{"timeout", 30000}});
    QVERIFY2(checked.ok, qPrintable(checked.error));
    QVERIFY(checked.value.isNull());
  }
};

// No window is needed, so a QCoreApplication is enough; its event loop is what callUpdater waits
// in.
QTEST_GUILESS_MAIN(TestUpdaterFleetSim)
#include "test_updater_fleetsim.moc"
