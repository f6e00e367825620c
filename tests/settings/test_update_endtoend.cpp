// A 100 MiB update end to end: the simulator's signed package is checked, downloaded with
// progress, verified, installed by the AppImage installer into a temporary folder, and the
// program restarted (behind ProcessControl). The package is generated once per run, in the
// build folder.
#include <QElapsedTimer>
#include <QtTest>

#include "settings/updatepanelmodel.h"
#include "updaterig.h"

using namespace pelorin;
using State = settings::UpdatePanelModel::State;
using Phase = settings::UpdatePanelModel::Phase;

class TestUpdateEndToEnd : public QObject {
  Q_OBJECT
  FleetSim sim_;
  static constexpr int kSize = 100 * 1024 * 1024;

 private slots:
  void initTestCase() {
    // The simulator writes its packages under the build folder, not the system's temp folder.
    qputenv("FLEETSIM_RELEASE_DIR", qgetenv("PELORIN_TEST_BINARY_DIR") + "/fleetsim-release");
    QVERIFY2(sim_.start(), qPrintable(sim_.error()));
    QElapsedTimer made;
    made.start();
    QVERIFY(
        !sim_.call("POST", "/release", {{"platforms", QJsonArray{"linux-x86_64"}}, {"package_size", kSize}}).isNull());
    qInfo() << "package generated and signed in" << made.elapsed() << "ms";
  }

  void hundredMegabytes() {
    QTemporaryDir target;
    const QString image = target.filePath("PELORIN.AppImage");
    {
      QFile old(image);
      QVERIFY(old.open(QIODevice::WriteOnly));
      old.write(
          "\x7f"
          "ELF old build");
    }
    QVERIFY(QFile::setPermissions(image, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    UpdateRig rig(&sim_, std::make_shared<host::AppImageInstaller>(image));
    rig.roster.immediate = QList<account::BrontalRecord>{rosterRobot("BR-0002", "Marlin")};
    rig.standby("BR-0002", true);
    rig.start();
    QVERIFY(rig.waitFor(State::Available));
    QVERIFY(rig.model->canInstall());

    int updates = 0;
    int lastPercent = -1;
    bool signatureStep = false;
    QString figures;
    connect(rig.model.get(), &settings::UpdatePanelModel::progressChanged, this, [&] {
      ++updates;
      const int percent = rig.model->progress().value_or(-1);
      QVERIFY(percent >= lastPercent);
      lastPercent = percent;
      if (rig.model->meter().received() > kSize / 2 && figures.isEmpty()) figures = rig.model->downloadText();
      signatureStep = signatureStep || rig.model->phase() == Phase::Signature;
      rig.clock.advance(5);  // the meter's time
    });
    QElapsedTimer took;
    took.start();
    rig.model->install();
    QVERIFY(rig.waitFor(State::Restart, 240000));
    qInfo() << "downloaded, verified and installed in" << took.elapsed() << "ms," << updates << "progress messages;"
            << figures;
    QCOMPARE(lastPercent, 100);
    QVERIFY(signatureStep);
    QVERIFY(figures.contains(" of 104.9 MB"));
    QCOMPARE(rig.model->meter().total(), std::optional<std::int64_t>(kSize));
    QCOMPARE(QFileInfo(image).size(), qint64(kSize));
    QFile installed(image);
    QVERIFY(installed.open(QIODevice::ReadOnly));
    QCOMPARE(installed.read(4), QByteArray("\x7f"
                                           "ELF"));
    QVERIFY(QFileInfo(image).isExecutable());
    QCOMPARE(rig.process->restarts, 1);
  }
};

QTEST_MAIN(TestUpdateEndToEnd)
#include "test_update_endtoend.moc"
