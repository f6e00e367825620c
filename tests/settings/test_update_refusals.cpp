// Packages the update must refuse, through the simulator's feed and the real AppImage installer:
// a bad signature, a truncated package, a transfer cut for good, a signed file that is not an
// AppImage. Each leaves the running AppImage as it was (bytes and mode, nothing beside it), starts
// no new copy, and the panel says why beneath its status line.
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

#include <sys/stat.h>

#include "fakeappimage.h"
#include "settings/updatepanelmodel.h"
#include "updaterig.h"

using namespace pelorin;
using State = settings::UpdatePanelModel::State;

namespace {

// Opening write-only truncates, so feedEntry can write a shorter package over a longer one at the
// same path and no tail of the first remains.
bool writeBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty, so a vanished image shows up as a mismatch with the
// bytes it held.
QByteArray readBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The mask drops the file type and keeps the permission, setuid, setgid and sticky bits. A failed
// stat gives 0, which can't pass for 0750.
mode_t modeOf(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

class TestUpdateRefusals : public QObject {
  Q_OBJECT
  FleetSim sim_;
  // A member, because the feeds written while the rows are built are still needed when each row
  // runs later.
  QTemporaryDir packages_;

  // A feed entry beside `served`, carrying the test key's signature of `signedBytes`.
  QString feedEntry(const QString& name, const QByteArray& signedBytes, const QByteArray& served) {
    const QString path = packages_.filePath(name);
    // The signed bytes go to disk first because minisign signs a file. The signature lands in its
    // own .minisig file, so the served bytes can then replace the package without touching it.
    if (!writeBytes(path, signedBytes)) return {};
    const QString key = FleetSim::sourceDir() + "/tools/fleetsim/keys/test-release.key";
    QProcess minisign;
    minisign.start("minisign", {"-S", "-s", key, "-m", path, "-x", path + ".minisig"});
    // With its input closed, a password prompt meets end of file instead of waiting out the
    // timeout.
    minisign.closeWriteChannel();
    // Also covers a minisign that could not be started. The empty path returned here stops the
    // data function at its QVERIFY.
    if (!minisign.waitForFinished(20000) || minisign.exitCode() != 0) return {};
    if (!writeBytes(path, served)) return {};
    const QJsonObject entry{
        {"version", "0.1.11"},
        {"platforms",
         QJsonObject{{"linux-x86_64",
                      QJsonObject{{"url", "https://releases.example/packages/" + name},
                                  {"signature", QString::fromLatin1(readBytes(path + ".minisig").toBase64())}}}}}};
    const QString feed = path + ".json";
    return writeBytes(feed, QJsonDocument(entry).toJson()) ? feed : QString();
  }

 private slots:
  void initTestCase() {
    QVERIFY(packages_.isValid());
    qputenv("FLEETSIM_RELEASE_DIR", qgetenv("PELORIN_TEST_BINARY_DIR") + "/fleetsim-release");
    QVERIFY2(sim_.start(), qPrintable(sim_.error()));
  }

  void refusedPackageLeavesTheProgramAsItWas_data() {
    QTest::addColumn<QJsonObject>("release");
    QTest::addColumn<QString>("why");
    const QJsonObject generated{{"platforms", QJsonArray{"linux-x86_64"}}, {"package_size", 200000}};
    QJsonObject badSignature = generated;
    badSignature.insert("corrupt_signature", true);
    QTest::newRow("bad signature") << badSignature << "The update package signature is not valid: ";

    const QByteArray whole = fakeAppImage(300000);
    // The signature covers all 300000 bytes but only the first 150000 are served, so the transfer
    // can complete and the row expects the signature message.
    const QString truncated = feedEntry("truncated.AppImage", whole, whole.left(150000));
    QVERIFY(!truncated.isEmpty());
    QTest::newRow("truncated package") << QJsonObject{{"feed_file", truncated}}
                                       << "The update package signature is not valid: ";

    QJsonObject cut = generated;
    cut.insert("interrupt_after", 30000);
    cut.insert("interruptions", 20);
    QTest::newRow("transfer cut for good") << cut << "Connection closed.";

    // Signed and served bytes are the same here, so the signature holds and the refusal has to
    // come from the content.
    const QString script = feedEntry("script.AppImage", "#!/bin/sh\necho signed but no AppImage\n",
                                     "#!/bin/sh\necho signed but no AppImage\n");
    QVERIFY(!script.isEmpty());
    QTest::newRow("signed, not an AppImage")
        << QJsonObject{{"feed_file", script}}
        << "The update package is not an AppImage: it is not a program for this machine.";
  }
  void refusedPackageLeavesTheProgramAsItWas() {
    QFETCH(QJsonObject, release);
    QFETCH(QString, why);
    // The rows share one simulator, so the previous row's release is reset before this one is
    // posted.
    sim_.call("POST", "/reset");
    QVERIFY(!sim_.call("POST", "/release", release).isNull());

    QTemporaryDir folder;
    const QString image = folder.filePath("PELORIN.AppImage");
    const QByteArray running = fakeAppImage(4096, 'r');
    QVERIFY(writeBytes(image, running));
    // Owner rwx plus group r-x makes the 0750 compared at the end.
    QVERIFY(QFile::setPermissions(image, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                             QFileDevice::ReadGroup | QFileDevice::ExeGroup));
    UpdateRig rig(&sim_, std::make_shared<host::AppImageInstaller>(image));
    rig.roster.immediate = QList<account::BrontalRecord>{};
    rig.start();
    // Even a bad package is offered as available; the refusal comes only after install().
    QVERIFY(rig.waitFor(State::Available));
    rig.model->install();
    QVERIFY(rig.waitFor(State::Error));

    QCOMPARE(rig.model->statusText(), QString::fromLatin1(settings::UpdatePanelModel::kInstallFailedText));
    // Only the start is compared, as the signature messages go on with a detail after the colon.
    QVERIFY2(rig.model->reasonText().startsWith(why), qPrintable(rig.model->reasonText()));
    QCOMPARE(readBytes(image), running);
    QCOMPARE(modeOf(image), mode_t(0750));
    // Hidden files are listed too, so a leftover dot file would also fail this.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"PELORIN.AppImage"});
    QCOMPARE(rig.process->restarts, 0);

    // A new check clears the reason with the error.
    rig.model->check();
    // Read with no wait in between, so the reason must be gone by the time check() returns.
    QVERIFY(rig.model->reasonText().isEmpty());
  }
};

QTEST_MAIN(TestUpdateRefusals)
#include "test_update_refusals.moc"
