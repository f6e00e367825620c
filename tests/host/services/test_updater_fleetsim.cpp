// The update service against the fleet simulator's release feed, whose packages are signed
// by Debian's minisign with the simulator's test key.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "fleetsim.h"
#include "host/services/hostservices.h"
#include "updatercall.h"

using namespace pelorin::host;

class TestUpdaterFleetSim : public QObject {
  Q_OBJECT
  FleetSim sim_;
  QTemporaryDir dir_;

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
    return std::make_unique<HostServices>(std::move(setup));
  }

 private slots:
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
    sim_.call("POST", "/release", {{"available", true}, {"signature", signature}, {"corrupt_signature", corrupt}});
    auto host = makeHost(legacyChannel);
    QVERIFY(host);
    const HostReply checked = callUpdater(*host, "check", {{"timeout", 30000}});
    QVERIFY2(checked.ok, qPrintable(checked.error));
    const QVariantMap record = checked.value.toMap();
    QCOMPARE(record.value("version").toString(), QString("0.1.11"));
    const HostReply downloaded = callUpdater(*host, "download", {{"handle", record.value("handle")}});
    QCOMPARE(downloaded.ok, verifies);
    if (!verifies) QVERIFY(downloaded.error.startsWith(QLatin1String(kUpdateSignatureText)));
  }

  void nothingNewer() {
    sim_.call("POST", "/release", {{"available", false}, {"corrupt_signature", false}});
    auto host = makeHost();
    const HostReply checked = callUpdater(*host, "check", {{"timeout", 30000}});
    QVERIFY2(checked.ok, qPrintable(checked.error));
    QVERIFY(checked.value.isNull());
  }
};

QTEST_GUILESS_MAIN(TestUpdaterFleetSim)
#include "test_updater_fleetsim.moc"
