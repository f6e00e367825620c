/*
 * Checks the fixed description of the site and what is computed from it. Districts, roads and
 * structures are compared with each other and with the drawn geometry, and the small sectors
 * derived from structure footprints are compared with values worked out by hand. Sectors and
 * district shapes keep the order of their source tables, and several checks use a position in one
 * list as an index into another. The rest covers lookups, number and text helpers, and outline
 * paths, which are written as text and must be readable by the parser again. No test leaves state
 * behind, so they can run in any order.
 */
#include <QSet>
#include <QtTest>

#include "city/citydata.h"
#include "city/pathtext.h"
#include "city/sitegeometry.h"

using namespace pelorin::city;

class TestCityData : public QObject {
  Q_OBJECT
 private slots:
  // The tables as a whole: sizes, keys, and every structure and caption inside its district.
  void tables() {
    QCOMPARE(cityDistricts().size(), 8);
    QCOMPARE(cityRoads().size(), 7);
    QCOMPARE(cityStructures().size(), 22);
    QCOMPARE(citySectors().size(), 22);

    // Sets drop duplicates, so the final sizes are reached only if no value repeats, even between
    // tables: 8 + 7 + 22 = 37 ids. Roads add no code, which leaves 8 + 22 = 30 codes.
    QSet<QString> ids, codes;
    for (const CityDistrict& d : cityDistricts()) {
      ids << d.id;
      codes << d.code;
      QVERIFY2(d.name.startsWith("REGIO "), qPrintable(d.id));
      QVERIFY(!d.description.isEmpty());
    }
    for (const CityRoad& r : cityRoads()) ids << r.id;
    for (const CityStructure& s : cityStructures()) {
      ids << s.id;
      codes << s.code;
      QCOMPARE(s.functions.size(), 3);
      // The geometry check further down subtracts the pointer this lookup returns, so a structure
      // with an unknown district has to stop the test here.
      QVERIFY2(findDistrict(s.districtId), qPrintable(s.id));
      QVERIFY(!s.description.isEmpty());
    }
    QCOMPARE(ids.size(), 8 + 7 + 22);
    QCOMPARE(codes.size(), 8 + 22);

    const SiteGeometry& g = siteGeometry();
    // Shapes are matched to districts by position alone; a reordered table with unchanged geometry
    // would put captions outside their shapes.
    for (int i = 0; i < cityDistricts().size(); ++i) {
      const CityDistrict& d = cityDistricts()[i];
      QVERIFY2(!g.districts[i].path.isEmpty(), qPrintable(d.id));
      QVERIFY2(g.districts[i].path.contains(d.label), qPrintable(d.id + " caption"));
    }
    for (const CityStructure& s : cityStructures()) {
      // The lookup returns a pointer into the district table, so subtracting the table's start
      // gives the district's index, which is also the index of its shape.
      const auto at = findDistrict(s.districtId) - cityDistricts().data();
      // Tests the middle of the footprint and not its corners.
      QVERIFY2(g.districts[at].path.contains(rectCentre(s.footprint)), qPrintable(s.id));
    }
    for (int i = 0; i < cityRoads().size(); ++i) QVERIFY2(!g.roads[i].path.isEmpty(), qPrintable(cityRoads()[i].id));
    QCOMPARE(g.sectors.size(), 22);

    // The one robot stands on the structure it names.
    QCOMPARE(siteBrontal().id, QString("BRT-1851"));
    // Robot and sector name each other: the robot gives its building, and that building must list
    // the robot.
    QVERIFY(findSector(siteBrontal().buildingId)->robotIds.contains("BRT-1851"));
    // Signs outside ASCII arrive whole.
    QCOMPARE(findSector("senate-house")->telemetry.climate, QString::fromUtf8("23.8\u00b0C / 48%"));
    QVERIFY(findSector("service-commons")->description.contains(QString::fromUtf8("technopark\u2019s")));
  }

  // One row for each of the 22 structures. A sector keeps the centre of its footprint, so x is the
  // centre less half the width and y the centre less half the height; for the senate house (100,
  // 195.5) gives 100 - 1 = 99 and 195.5 - 0.5 = 195.
  void derivedSectors_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("w");
    QTest::addColumn<double>("h");
    QTest::addColumn<double>("area");
    // Worked out by hand from the footprints: capitolina 2 x 1 (custodia 1 x 2); elsewhere
    // 1 (the four special ones) or 0.8 along the longer side and 0.6 across.
    QTest::newRow("senate-house") << "senate-house" << 99.0 << 195.0 << 2.0 << 1.0 << 2.0;
    QTest::newRow("custodia-command") << "custodia-command" << 82.0 << 216.5 << 1.0 << 2.0 << 2.0;
    QTest::newRow("forum-hall") << "forum-hall" << 118.0 << 218.5 << 2.0 << 1.0 << 2.0;
    // The row that stands upright outside capitolina: its longer side is the height, so the 1 goes
    // to h and the 0.6 to w. Its centre stays at (166.5, 190).
    QTest::newRow("colosseum-arena") << "colosseum-arena" << 166.2 << 189.5 << 0.6 << 1.0 << 0.6;
    QTest::newRow("event-hangar") << "event-hangar" << 166.6 << 224.2 << 0.8 << 0.6 << 0.48;
    QTest::newRow("brontal-atelier") << "brontal-atelier" << 34.0 << 61.7 << 1.0 << 0.6 << 0.6;
    QTest::newRow("fabrication-hall") << "fabrication-hall" << 40.1 << 90.7 << 0.8 << 0.6 << 0.48;
    QTest::newRow("logistics-depot") << "logistics-depot" << 42.6 << 115.7 << 0.8 << 0.6 << 0.48;
    QTest::newRow("greenhouse-alpha") << "greenhouse-alpha" << 150.5 << 42.7 << 1.0 << 0.6 << 0.6;
    QTest::newRow("water-preparation") << "water-preparation" << 154.1 << 73.7 << 0.8 << 0.6 << 0.48;
    QTest::newRow("feed-laboratory") << "feed-laboratory" << 146.6 << 101.2 << 0.8 << 0.6 << 0.48;
    QTest::newRow("domus-aurelia") << "domus-aurelia" << 31.1 << 174.7 << 0.8 << 0.6 << 0.48;
    QTest::newRow("quiet-court") << "quiet-court" << 33.1 << 199.7 << 0.8 << 0.6 << 0.48;
    QTest::newRow("insula-workers") << "insula-workers" << 106.1 << 296.7 << 0.8 << 0.6 << 0.48;
    QTest::newRow("mechanics-yard") << "mechanics-yard" << 151.1 << 292.2 << 0.8 << 0.6 << 0.48;
    QTest::newRow("service-commons") << "service-commons" << 146.1 << 319.7 << 0.8 << 0.6 << 0.48;
    QTest::newRow("garage-cooperative") << "garage-cooperative" << 37.1 << 265.2 << 0.8 << 0.6 << 0.48;
    QTest::newRow("makers-court") << "makers-court" << 37.1 << 294.7 << 0.8 << 0.6 << 0.48;
    QTest::newRow("family-domus") << "family-domus" << 35.1 << 319.2 << 0.8 << 0.6 << 0.48;
    QTest::newRow("gate-control") << "gate-control" << 100.5 << 367.2 << 1.0 << 0.6 << 0.6;
    QTest::newRow("visitor-reception") << "visitor-reception" << 44.1 << 368.2 << 0.8 << 0.6 << 0.48;
    QTest::newRow("mobility-hub") << "mobility-hub" << 153.6 << 368.2 << 0.8 << 0.6 << 0.48;
  }
  void derivedSectors() {
    QFETCH(QString, id);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, w);
    QFETCH(double, h);
    QFETCH(double, area);
    const CitySector* s = findSector(id);
    QVERIFY(s);
    // QCOMPARE allows for rounding in doubles, so sums such as 34.5 - 0.5 need not match to the
    // last bit.
    QCOMPARE(s->rect.x(), x);
    QCOMPARE(s->rect.y(), y);
    QCOMPARE(s->rect.width(), w);
    QCOMPARE(s->rect.height(), h);
    QCOMPARE(s->areaM2, area);
    // Same centre, same order, fixed month; everything else copied.
    const CityStructure& source = cityStructures()[s - citySectors().data()];
    QCOMPARE(source.id, id);
    QCOMPARE(rectCentre(s->rect).x(), rectCentre(source.footprint).x());
    QCOMPARE(rectCentre(s->rect).y(), rectCentre(source.footprint).y());
    QVERIFY(s->telemetry.recordedAt.startsWith("14 IULIUS 3148 // "));
    // The date with its separator is 18 characters long, and JULIUS and IULIUS have equal length,
    // so the same cut leaves the time of day in both texts.
    QCOMPARE(s->telemetry.recordedAt.mid(18), source.telemetry.recordedAt.mid(18));
    QCOMPARE(s->telemetry.power, source.telemetry.power);
    QCOMPARE(s->functions, source.functions);
    QCOMPARE(s->status, source.status);
  }

  // With equal sides neither is longer, and the tie goes to the width. The centre is (16, 26), so
  // x is 16 - 0.4 = 15.6 and y is 26 - 0.3 = 25.7. The made-up id is not one of the special ones,
  // hence 0.8 and not 1.
  void squareFootprintIsLandscape() {
    CityStructure square;
    square.id = "test-square";
    square.districtId = "minervalis";
    square.footprint = QRectF(10, 20, 12, 12);
    const CitySector s = deriveSector(square);
    QCOMPARE(s.rect.width(), 0.8);
    QCOMPARE(s.rect.height(), 0.6);
    QCOMPARE(s.rect.x(), 15.6);
    QCOMPARE(s.rect.y(), 25.7);
  }

  void lookups() {
    // An empty or unknown id gives a null pointer, and an unknown district an empty list, so
    // callers have to test the result before using it.
    QVERIFY(!findDistrict(QString()));
    QVERIFY(!findDistrict("nowhere"));
    QCOMPARE(findDistrict("portalis")->code, QString("D-07"));
    QVERIFY(!findSector(QString()));
    QCOMPARE(findSector("gate-control")->code, QString("BLD-P01"));
    QStringList ids;
    for (const CitySector* s : sectorsOfDistrict("capitolina")) ids << s->id;
    // Sectors of a district come in table order.
    QCOMPARE(ids, (QStringList{"senate-house", "custodia-command", "forum-hall"}));
    QVERIFY(sectorsOfDistrict("nowhere").isEmpty());
    QCOMPARE(findDistrict("capitolina")->shortName(), QString("CAPITOLINA"));
    QCOMPARE(statusLabel(SiteStatus::Limited), QString("LIMITED PROGRAMME"));
  }

  // The limits belong to the upper band: 2.99 still steps by 0.25 but 3 by 1, and 6.99 by 1 but 7
  // by 2.
  void zoomStep_data() {
    QTest::addColumn<double>("zoom");
    QTest::addColumn<double>("step");
    QTest::newRow("1") << 1.0 << 0.25;
    QTest::newRow("2.99") << 2.99 << 0.25;
    QTest::newRow("3") << 3.0 << 1.0;
    QTest::newRow("6.99") << 6.99 << 1.0;
    QTest::newRow("7") << 7.0 << 2.0;
    QTest::newRow("14") << 14.0 << 2.0;
  }
  void zoomStep() {
    QFETCH(double, zoom);
    QFETCH(double, step);
    // The full name is needed because the test slot has the same name and would be found first
    // inside the class.
    QCOMPARE(pelorin::city::zoomStep(zoom), step);
  }

  void helpers() {
    QCOMPARE(fixMonthName("14 JULIUS 3148 // 21:46"), QString("14 IULIUS 3148 // 21:46"));
    // Just the first occurrence is replaced, and a text without it comes back unchanged.
    QCOMPARE(fixMonthName("JULIUS JULIUS"), QString("IULIUS JULIUS"));
    QCOMPARE(fixMonthName("14 MAIUS 3148"), QString("14 MAIUS 3148"));
    QCOMPARE(clampValue(-3, 1, 14), 1.0);
    QCOMPARE(clampValue(20, 1, 14), 14.0);
    QCOMPARE(clampValue(5.5, 1, 14), 5.5);
    // 88 + 24 / 2 = 100 and 184 + 23 / 2 = 195.5, the centre that the senate house rows build on.
    QCOMPARE(rectCentre(QRectF(88, 184, 24, 23)), QPointF(100, 195.5));
  }

  // The cut corner a matches the smallest of the three values in these rows. For 40 x 30 the
  // others would be 5.6 and 6.6, so 3 wins; for 10 x 40 they are 1.4 and 8.8, so 1.4 wins.
  void outlinePath_data() {
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QString>("path");
    // a = 0.22 x h for a flat sector; 3 for a large rectangle; 0.14 x w for a narrow one.
    QTest::newRow("senate sector") << QRectF(99, 195, 2, 1)
                                   << "M99.22 195 H100.78 L101 195.22 V195.78 L100.78 196 H99.22 L99 195.78 V195.22 Z";
    QTest::newRow("large") << QRectF(0, 0, 40, 30) << "M3 0 H37 L40 3 V27 L37 30 H3 L0 27 V3 Z";
    QTest::newRow("narrow") << QRectF(10, 10, 10, 40)
                            << "M11.4 10 H18.6 L20 11.4 V48.6 L18.6 50 H11.4 L10 48.6 V11.4 Z";
  }
  void outlinePath() {
    QFETCH(QRectF, rect);
    QFETCH(QString, path);
    // Compared as text, so number formatting counts too: 11.4 may not become 11.40.
    QCOMPARE(structureOutlinePath(rect), path);
    QVERIFY(parsePathText(path));
  }

  void pathText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QRectF>("bounds");
    QTest::newRow("polygon") << "M8 8 H96 V133 L80 150 H8 Z" << true << QRectF(8, 8, 88, 142);
    QTest::newRow("two pieces") << "M100 0 L100 10 M100 20 L102 30" << true << QRectF(100, 0, 2, 30);
    // Further number pairs after L are further lines, without repeating the letter.
    QTest::newRow("repeated pairs") << "M0 0 L10 0 10 10" << true << QRectF(0, 0, 10, 10);
    // The bounds are those of the curve itself. With both control points at y = 10 it peaks
    // halfway at three quarters of that, 7.5.
    QTest::newRow("curve") << "M0 0 C0 10 10 10 10 0" << true << QRectF(0, 0, 10, 7.5);
    // Empty text is a valid empty path; failure is reported by an empty optional instead, as in
    // the rows below.
    QTest::newRow("empty") << "" << true << QRectF();
    QTest::newRow("line before move") << "L10 10" << false << QRectF();
    QTest::newRow("missing number") << "M0 0 L10" << false << QRectF();
    QTest::newRow("unknown command") << "M0 0 Q1 1 2 2" << false << QRectF();
    QTest::newRow("stray number") << "M0 0 Z 5" << false << QRectF();
  }
  void pathText() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QRectF, bounds);
    const auto path = parsePathText(text);
    QCOMPARE(path.has_value(), valid);
    // A refused text has no path to take bounds from, so the optional is read only for valid rows.
    if (valid) QCOMPARE(path->boundingRect(), bounds);
  }
};

// Runs without an application object, so the code under test must not come to depend on one.
QTEST_APPLESS_MAIN(TestCityData)
#include "test_citydata.moc"
