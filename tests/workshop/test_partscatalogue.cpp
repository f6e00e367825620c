/*
 * Checks the standard parts catalogue and the rules built on it: that the table agrees with
 * itself, that its pictures exist at the right size, which parts fit and are offered on which
 * platform, and how prices and times are written. Most tests read the shared standard catalogue;
 * those that need odd data change a copy or build a second catalogue from it. The picture test
 * also compares the resource table's names with the source folder, so it needs
 * PELORIN_TEST_SOURCE_DIR in the environment.
 */
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QSet>
#include <QtTest>

#include "workshop/partscatalogue.h"
#include "workshop/picturecache.h"

using namespace pelorin::workshop;

namespace {

const PartsCatalogue& table() {
  return PartsCatalogue::standard();
}

// Ends the run on an unknown id, so the tests can use the reference without a null check and a
// mistyped id shows up by name.
const ChassisPlatform& platform(const QString& id) {
  const ChassisPlatform* p = table().platformById(id);
  if (!p) qFatal("no platform %s", qPrintable(id));
  return *p;
}

const CatalogPart& part(const QString& id) {
  const CatalogPart* p = table().partById(id);
  if (!p) qFatal("no part %s", qPrintable(id));
  return *p;
}

// Keeps the order of the parts, so comparing two id lists also checks their order.
QStringList ids(const QList<const CatalogPart*>& parts) {
  QStringList out;
  for (const CatalogPart* p : parts) out << p->id;
  return out;
}

}  // namespace

// Qt Test runs each private slot as a test. A slot with a matching `_data` function runs once per
// row of it, and the row's name appears in the failure message.
class TestPartsCatalogue : public QObject {
  Q_OBJECT
 private slots:
  void tableIsWhole() {
    QStringList categoryIds;
    for (const auto& c : table().categories()) categoryIds << c.id;
    QCOMPARE(categoryIds,
             (QStringList{"chassis", "motors", "headlights", "camera", "battery", "antenna", "microphone", "speaker"}));
    QCOMPARE(table().platforms().size(), 4);
    QCOMPARE(table().parts().size(), 28);
    QCOMPARE(table().parkPlatformIds(), (QStringList{"park-01", "park-02", "park-03"}));

    QSet<QString> partIds, skus;
    const QRegularExpression colour("^#[0-9a-f]{6}$");
    for (const auto& p : table().parts()) {
      // Looked up before inserting, so the second part with the same id or sku is the one named in
      // the failure.
      QVERIFY2(!partIds.contains(p.id), qPrintable(p.id));
      QVERIFY2(!skus.contains(p.sku), qPrintable(p.sku));
      partIds.insert(p.id);
      skus.insert(p.sku);
      QVERIFY2(table().categoryById(p.categoryId), qPrintable(p.id));
      QVERIFY2(colour.match(p.visualAccent).hasMatch(), qPrintable(p.id));
      QVERIFY(p.priceMinor > 0 && p.warrantyMonths > 0 && p.installMinutes > 0);
      for (const auto& s : p.figures) QVERIFY2(!s.label.isEmpty() && !s.value.isEmpty(), qPrintable(p.id));
      // Universal parts ask for an assessment; park-only parts name park platforms only.
      QCOMPARE(p.customAssessmentRequired, p.compatibility.universal);
      // An empty platform list passes here, which leaves room for universal parts that name no
      // platform.
      for (const auto& id : p.compatibility.platformIds) QVERIFY(table().parkPlatformIds().contains(id));
    }

    // One configuration, under its own robot's id, built from catalogue parts in their categories.
    QCOMPARE(table().configurations().keys(), QStringList{"BRT-1851"});
    for (auto it = table().configurations().cbegin(); it != table().configurations().cend(); ++it) {
      QCOMPARE(it.value().brontalId, it.key());
      QVERIFY(table().platformById(it.value().platformId));
      for (auto fitted = it.value().installedByCategory.cbegin(); fitted != it.value().installedByCategory.cend();
           ++fitted) {
        // The pointer is tested first, so a fitted id that is not in the catalogue fails by name
        // instead of being dereferenced.
        const CatalogPart* p = table().partById(fitted.value().productId);
        QVERIFY2(p && p->categoryId == fitted.key(), qPrintable(fitted.value().productId));
      }
    }
  }

  // Every picture the catalogue names is in the resource table and decodes at the picture view's
  // size; every picture in the folder is named; together they stay small.
  void picturesResolve() {
    QStringList named;
    for (const auto& p : table().parts()) {
      // Checked in both directions: a microphone or speaker with a picture fails just as a motor
      // without one does.
      const bool expected = p.categoryId != "microphone" && p.categoryId != "speaker";
      QCOMPARE(!p.imageUrl.isEmpty(), expected);
      if (expected) named << p.imageUrl;
    }
    for (const auto& p : table().platforms()) {
      // The custom platform has no picture of its own, so only park platforms add to the list.
      QCOMPARE(!p.imageUrl.isEmpty(), p.parkPlatform);
      if (!p.imageUrl.isEmpty()) named << p.imageUrl;
    }
    // One picture for each of the 3 park platforms and one for each of the 22 parts that are
    // neither microphone nor speaker.
    QCOMPARE(named.size(), 25);
    for (const QString& url : named) {
      QVERIFY2(url.startsWith("/assets/parts/"), qPrintable(url));
      // Catalogue urls are web-style paths; resourcePath() turns them into the name under which
      // the picture is compiled in.
      QImageReader reader(PictureCache::resourcePath(url));
      QVERIFY2(reader.canRead(), qPrintable(url));
      QCOMPARE(reader.size(), QSize(1024, 640));
    }

    const QDir folder(qEnvironmentVariable("PELORIN_TEST_SOURCE_DIR") + "/resources/assets/parts");
    // Stops here when the folder is not found, for example because the variable is unset and the
    // path begins at "/resources". An empty listing would otherwise only show up as a confusing
    // mismatch below.
    QVERIFY(folder.exists());
    qint64 bytes = 0;
    QStringList files;
    for (const QFileInfo& f : folder.entryInfoList(QDir::Files)) {
      files << "/assets/parts/" + f.fileName();
      bytes += f.size();
    }
    // Folder order and catalogue order differ, so both are sorted first. They stay lists rather
    // than sets, so a picture named by two entries makes the comparison fail as well.
    files.sort();
    named.sort();
    QCOMPARE(files, named);
    // The limit is 3 MiB, 3145728 bytes, for the whole folder; the message gives the actual sum.
    QVERIFY2(bytes <= 3 * 1024 * 1024, qPrintable(QString::number(bytes)));
  }

  // The custom platform takes every category here except body shells and motors, so those two rows
  // are the ones that expect false.
  void compatibility_data() {
    QTest::addColumn<QString>("partId");
    QTest::addColumn<QString>("platformId");
    QTest::addColumn<bool>("compatible");
    QTest::newRow("park platform, body shell") << "shell-graphite"
                                               << "park-01" << true;
    QTest::newRow("park platform, motor") << "motor-sprint"
                                          << "park-03" << true;
    QTest::newRow("custom, body shell") << "shell-graphite"
                                        << "custom" << false;
    QTest::newRow("custom, motor") << "motor-torque"
                                   << "custom" << false;
    QTest::newRow("custom, light") << "light-flood"
                                   << "custom" << true;
    QTest::newRow("custom, camera") << "camera-night"
                                    << "custom" << true;
    QTest::newRow("custom, battery") << "battery-12"
                                     << "custom" << true;
    QTest::newRow("custom, antenna") << "antenna-puck"
                                     << "custom" << true;
    QTest::newRow("custom, microphone") << "mic-array"
                                        << "custom" << true;
    QTest::newRow("custom, speaker") << "speaker-field"
                                     << "custom" << true;
  }
  void compatibility() {
    QFETCH(QString, partId);
    QFETCH(QString, platformId);
    QFETCH(bool, compatible);
    QCOMPARE(isPartCompatible(part(partId), platform(platformId)), compatible);
  }

  // The platform's categories decide first, whatever the part's own list says.
  void unsupportedCategoryWinsOverThePartsList() {
    // A copy, so the shared catalogue stays untouched for the other tests. Both ways a part can
    // claim to fit are tried in turn: naming the platform in its list, then being universal.
    CatalogPart shell = part("shell-graphite");
    shell.compatibility.platformIds << "custom";
    QVERIFY(!isPartCompatible(shell, platform("custom")));
    shell.compatibility.universal = true;
    QVERIFY(!isPartCompatible(shell, platform("custom")));
  }

  // In each row one of the listed parts is already fitted, so the upgrades are one fewer: 6
  // antennas listed, 5 of them upgrades.
  void offeringForTheConfiguredRobot_data() {
    QTest::addColumn<QString>("category");
    QTest::addColumn<int>("listed");
    QTest::addColumn<int>("upgrades");
    QTest::newRow("body shells") << "chassis" << 4 << 3;
    QTest::newRow("motors") << "motors" << 3 << 2;
    QTest::newRow("lights") << "headlights" << 3 << 2;
    QTest::newRow("antennas") << "antenna" << 6 << 5;
    QTest::newRow("speakers") << "speaker" << 3 << 2;
  }
  void offeringForTheConfiguredRobot() {
    QFETCH(QString, category);
    QFETCH(int, listed);
    QFETCH(int, upgrades);
    const auto profile = table().verifiedProfile("BRT-1851");
    // Needed before the lines below, which dereference the profile's platform and configuration.
    QVERIFY(profile);
    QCOMPARE(profile->platform->id, QString("park-02"));
    QCOMPARE(table().listedParts(category, *profile->platform, *profile->configuration).size(), listed);
    QCOMPARE(table().upgradeCount(category, *profile->platform, *profile->configuration), upgrades);
  }

  // Listed and not fitted: a fitted part that is not offered is no reason to subtract one.
  void upgradeCountIsListedAndNotFitted() {
    RobotConfiguration c = *table().configurationFor("BRT-1851");
    // Once set, this list limits the offer in all categories, not only in the one its parts belong
    // to.
    c.compatibleProductIds = QStringList{"light-flood"};
    QCOMPARE(ids(table().listedParts("headlights", platform("park-02"), c)), QStringList{"light-flood"});
    // One part is listed and it is not the fitted one, so the count is 1. Taking the number listed
    // minus one for the fitted part would give 0.
    QCOMPARE(table().upgradeCount("headlights", platform("park-02"), c), 1);  // light-drive fitted, not listed
    for (const auto& category : table().categories()) {
      if (category.id == "headlights") continue;
      QVERIFY2(table().listedParts(category.id, platform("park-02"), c).isEmpty(), qPrintable(category.id));
      // The fitted parts of these categories are not listed either, so the count has to stop at 0
      // and not fall to -1.
      QCOMPARE(table().upgradeCount(category.id, platform("park-02"), c), 0);
    }
    QVERIFY(isPartOffered(part("light-flood"), platform("park-02"), c));
    QVERIFY(!isPartOffered(part("light-dual"), platform("park-02"), c));
  }

  // A profile needs an exact, case-sensitive id, a configuration that carries the same id as its
  // key, and a platform the catalogue knows. If one of these fails, the result is empty.
  void verifiedProfile() {
    QVERIFY(table().verifiedProfile("BRT-1851"));
    QVERIFY(!table().verifiedProfile("BRT-2040"));
    QVERIFY(!table().verifiedProfile("brt-1851"));
    QVERIFY(!table().verifiedProfile(QString()));

    RobotConfiguration misfiled = *table().configurationFor("BRT-1851");  // filed under another robot
    // Starts as a copy of the misfiled configuration but gets the right robot id, so that its
    // unknown platform is the only thing left to refuse.
    RobotConfiguration noPlatform = misfiled;
    noPlatform.brontalId = "BRT-0002";
    noPlatform.platformId = "park-09";
    const auto other = table().withConfigurations({{"BRT-0001", misfiled}, {"BRT-0002", noPlatform}});
    QVERIFY(!other.verifiedProfile("BRT-0001"));
    QVERIFY(!other.verifiedProfile("BRT-0002"));
    // withConfigurations() replaces the configurations and does not add to them, so the standard
    // robot is gone from the new catalogue.
    QVERIFY(!other.verifiedProfile("BRT-1851"));
  }

  void formats_data() {
    QTest::addColumn<qint64>("cents");
    QTest::addColumn<QString>("price");
    QTest::newRow("zero") << qint64(0) << "€0.00";
    QTest::newRow("whole euros") << qint64(4800) << "€48.00";
    QTest::newRow("shell") << qint64(18500) << "€185.00";
    QTest::newRow("no grouping") << qint64(123450) << "€1234.50";
    QTest::newRow("cents only") << qint64(5) << "€0.05";
    // 2^53 + 1, the first whole number a double cannot hold. Passing through floating point would
    // round it to ...992 and print 92 cents, so the split into euros and cents has to be done on
    // integers.
    QTest::newRow("beyond a float's cents") << qint64(9007199254740993) << "€90071992547409.93";
  }
  void formats() {
    QFETCH(qint64, cents);
    QFETCH(QString, price);
    QCOMPARE(formatPrice(cents), price);
  }

  // Hours do not roll over into days: 1500 minutes is 25 hours. Two digits are a minimum width and
  // not a limit, as 6001 = 100 * 60 + 1 gives "100H 01M".
  void atelierTime_data() {
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0 << "00H 00M";
    QTest::newRow("under an hour") << 59 << "00H 59M";
    QTest::newRow("ninety") << 90 << "01H 30M";
    QTest::newRow("a day and more") << 1500 << "25H 00M";
    QTest::newRow("three digits of hours") << 6001 << "100H 01M";
  }
  void atelierTime() {
    QFETCH(int, minutes);
    QFETCH(QString, text);
    QCOMPARE(formatAtelierTime(minutes), text);
  }
};

// The moc file has to be included below the class, because a class with Q_OBJECT that is declared
// in a .cpp has no header for moc to work from.
QTEST_MAIN(TestPartsCatalogue)
#include "test_partscatalogue.moc"
