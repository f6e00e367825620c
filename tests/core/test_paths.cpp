#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include "core/paths.h"

using namespace pelorin;

class TestPaths : public QObject {
  Q_OBJECT
 private slots:
  // Every test runs in a data folder of its own, named after it, empty at the start of each run:
  // a test that writes the local store never touches the developer's own folder or another test's.
  void eachTestHasAnEmptyPrivateDataFolderOfItsOwn() {
    const QString dir = core::dataDir();
    QCOMPARE(QFileInfo(dir).fileName(), QStringLiteral("test_paths"));
    QVERIFY(!dir.startsWith(QDir::homePath() + QStringLiteral("/.local")));
    QVERIFY(QDir(dir).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    QCOMPARE(QFileInfo(dir).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther |
                                             QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup),
             QFileDevice::Permissions());
    // Left for the next run to find: it must be gone then.
    QFile left(dir + QStringLiteral("/left-behind"));
    QVERIFY(left.open(QIODevice::WriteOnly));
  }
};

QTEST_GUILESS_MAIN(TestPaths)
#include "test_paths.moc"
