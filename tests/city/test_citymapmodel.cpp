/*
 * Drives the city map model through the calls a view would make and checks the result in its
 * getters, its change signal, the remembered view and the sounds played. Each test builds its own
 * model on a fresh remembered view, so the senate house in capitolina is selected at zoom 1 when
 * it begins. An operation changes selection, view, layers or route, copies the lasting part to the
 * remembered view and may play a click. Tests that count clicks must first empty the log of those
 * made during their preparation.
 */
#include <QSignalSpy>
#include <QtTest>

#include "city/citydata.h"
#include "city/citymapmodel.h"
#include "shell/soundmanager.h"
#include "shellfakes.h"

using namespace pelorin;
using city::CityMapModel;
using city::MapItem;
using city::MapLayer;

namespace {

// A model on a fresh remembered view, with the cues it plays recorded.
struct Rig {
  // Log, gestures, sound and view are declared before the model that uses them, so they are
  // destroyed after it.
  RecordingOutput::Log log;
  QObject gestures;
  shell::SoundManager sound{std::make_unique<RecordingOutput>(&log), &gestures};
  city::CityMapView view;
  CityMapModel model{sound, view};

  // Returns the plays since the last call and empties the whole log, including entries that are
  // not plays. Calling it without using the result throws away the clicks of the preparation.
  QStringList cues() {
    const QStringList played = log.calls.filter(":play");
    log.calls.clear();
    return played;
  }
};

QStringList resultIds(const CityMapModel& model) {
  QStringList ids;
  for (const auto& r : model.searchResults()) ids << r.item.id;
  return ids;
}

}  // namespace

// Lets the kind be stored in a QVariant, which the data column and QFETCH of the hit tests need.
Q_DECLARE_METATYPE(MapItem::Kind)

class TestCityMapModel : public QObject {
  Q_OBJECT
 private slots:
  void startsFromTheRememberedView() {
    Rig rig;
    QCOMPARE(rig.model.selectedStructureId(), QString("senate-house"));
    QCOMPARE(rig.model.shownDistrict()->id, QString("capitolina"));
    QCOMPARE(rig.model.zoom(), 1.0);
    QCOMPARE(rig.model.center(), QPointF(100, 200));
    QCOMPARE(rig.model.layers(), city::MapLayers());
    QVERIFY(rig.model.routeTargetId().isEmpty());

    // Every change of the view is copied back at once; hover and search are not.
    rig.model.selectSector("gate-control", true);
    rig.model.toggleLayer(MapLayer::Roads);
    rig.model.toggleRoute();
    rig.model.setHovered("forum-hall");
    rig.model.setSearchText("via");
    QCOMPARE(rig.view.buildingId, QString("gate-control"));
    QCOMPARE(rig.view.districtId, QString("portalis"));
    QCOMPARE(rig.view.zoom, 12.0);
    QCOMPARE(rig.view.center, QPointF(101, 367.5));
    QVERIFY(!rig.view.layers.roads);
    QCOMPARE(rig.view.routeTargetId, QString("gate-control"));

    // A second model on the same view stands for reopening the map. It takes over what was copied
    // back, while hover and search text start empty.
    CityMapModel reopened(rig.sound, rig.view);
    QCOMPARE(reopened.selectedStructureId(), QString("gate-control"));
    QCOMPARE(reopened.zoom(), 12.0);
    QCOMPARE(reopened.center(), QPointF(101, 367.5));
    QCOMPARE(reopened.routeTargetId(), QString("gate-control"));
    QVERIFY(reopened.hoveredId().isEmpty());
    QVERIFY(reopened.searchText().isEmpty());
  }

  // The input is "in", "out" or a list of wheel deltas. Buttons add or subtract the step for the
  // current zoom, so they do not undo each other across a limit: in from 2.75 gives 3, but out
  // from 3 gives 2. Results are held between 1 and 14, as in 13.5 + 2 = 15.5, which becomes 14.
  void zoomSteps_data() {
    QTest::addColumn<double>("from");
    QTest::addColumn<QString>("input");
    QTest::addColumn<double>("to");
    QTest::newRow("in at the top") << 13.5 << "in" << 14.0;
    QTest::newRow("in at 14 stays") << 14.0 << "in" << 14.0;
    QTest::newRow("out at 1 stays") << 1.0 << "out" << 1.0;
    QTest::newRow("in from 2.75") << 2.75 << "in" << 3.0;
    QTest::newRow("in from 3") << 3.0 << "in" << 4.0;
    QTest::newRow("in from 7") << 7.0 << "in" << 9.0;
    QTest::newRow("out from 7") << 7.0 << "out" << 5.0;
    QTest::newRow("out from 3") << 3.0 << "out" << 2.0;
    QTest::newRow("out from 1.25") << 1.25 << "out" << 1.0;
    // A delta of 120 is one wheel notch and multiplies the zoom by 1.18; -120 divides by it.
    QTest::newRow("wheel up") << 1.0 << "120" << 1.18;
    QTest::newRow("wheel down at 1") << 1.0 << "-120" << 1.0;
    QTest::newRow("wheel down") << 1.18 << "-120" << 1.0;
    QTest::newRow("wheel up near the top") << 13.0 << "120" << 14.0;
    // Two notches in one event count as two factors, 1.18 x 1.18 = 1.3924, and not as a single
    // one.
    QTest::newRow("two notches at once") << 1.0 << "240" << 1.18 * 1.18;
    QTest::newRow("sideways scroll") << 2.0 << "0" << 2.0;
    // Small deltas are gathered until they make a notch: 40 + 40 + 40 = 120, so 2 x 1.18 = 2.36.
    // The next row stops at 80 and changes nothing.
    QTest::newRow("touchpad deltas add up") << 2.0 << "40 40 40" << 2.36;
    QTest::newRow("touchpad short of a notch") << 2.0 << "40 40" << 2.0;
    // No run in one direction reaches 120 here, so the zoom stays as it was.
    QTest::newRow("turning back starts afresh") << 2.0 << "80 -80 80" << 2.0;
  }
  void zoomSteps() {
    QFETCH(double, from);
    QFETCH(QString, input);
    QFETCH(double, to);
    Rig rig;
    rig.model.setView(from);
    if (input == "in") {
      rig.model.zoomIn();
    } else if (input == "out") {
      rig.model.zoomOut();
    } else {
      for (const QString& delta : input.split(' ')) rig.model.wheel(delta.toInt());
    }
    QCOMPARE(rig.model.zoom(), to);
    // Zooming is silent, by button as well as by wheel.
    QVERIFY(rig.cues().isEmpty());
  }

  // The visible part reaches 100 / zoom to either side of the centre and 200 / zoom above and
  // below, and must stay within the 200 x 400 site. At zoom 2 the centre may lie from 50 to 150
  // across and from 100 to 300 down; at zoom 1 only (100, 200) is left.
  void setViewKeepsTheSiteInView_data() {
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPointF>("center");
    QTest::addColumn<double>("zoomAfter");
    QTest::addColumn<QPointF>("centerAfter");
    QTest::newRow("zoom 1 shows it all") << 1.0 << QPointF(10, 390) << 1.0 << QPointF(100, 200);
    QTest::newRow("north-west corner") << 2.0 << QPointF(0, 0) << 2.0 << QPointF(50, 100);
    QTest::newRow("south-east corner") << 2.0 << QPointF(300, 500) << 2.0 << QPointF(150, 300);
    QTest::newRow("inside") << 4.0 << QPointF(60, 70) << 4.0 << QPointF(60, 70);
    // The zoom is limited before the centre, so the corner is worked out for 14 and not for the 20
    // that was asked for.
    QTest::newRow("beyond the deepest zoom") << 20.0 << QPointF(0, 0) << 14.0 << QPointF(100.0 / 14, 200.0 / 14);
    QTest::newRow("below the widest") << 0.5 << QPointF(0, 0) << 1.0 << QPointF(100, 200);
    // A zoom that is not a number counts as the widest view, and the centre then follows from zoom
    // 1.
    QTest::newRow("not a number") << qQNaN() << QPointF(60, 70) << 1.0 << QPointF(100, 200);
  }
  void setViewKeepsTheSiteInView() {
    QFETCH(double, zoom);
    QFETCH(QPointF, center);
    QFETCH(double, zoomAfter);
    QFETCH(QPointF, centerAfter);
    Rig rig;
    rig.model.setView(zoom, center);
    QCOMPARE(rig.model.zoom(), zoomAfter);
    QCOMPARE(rig.model.center(), centerAfter);
  }

  void panning() {
    Rig rig;
    // At zoom 1 arrows and drags do nothing.
    rig.model.pan(1, 0);
    rig.model.pan(0, -1);
    rig.model.beginDrag();
    rig.model.dragTo(QPointF(-300, 200), 0.4);
    QCOMPARE(rig.model.center(), QPointF(100, 200));

    rig.model.setView(4, QPointF(100, 200));
    rig.model.pan(1, 0);
    // At zoom 4 one arrow step moves the centre by 3 units.
    QCOMPARE(rig.model.center(), QPointF(103, 200));
    rig.model.pan(0, -1);
    QCOMPARE(rig.model.center(), QPointF(103, 197));
    // Forty steps of 3 would carry the centre from 103 to -17; it stops at 100 / 4 = 25.
    for (int i = 0; i < 40; ++i) rig.model.pan(-1, 0);
    QCOMPARE(rig.model.center().x(), 25.0);  // stopped at the west edge

    // The centre follows the pointer: dragging east moves the map east, the centre west.
    rig.model.setView(4, QPointF(100, 200));
    rig.model.beginDrag();
    // The second argument turns pointer distance into site units: 50 x 0.1 = 5 and 20 x 0.1 = 2,
    // subtracted from the starting centre (100, 200).
    rig.model.dragTo(QPointF(50, 20), 0.1);
    QCOMPARE(rig.model.center(), QPointF(95, 198));
    // From the start this gives 100 - 10 = 90 and 200 - 4 = 196. Adding it to the last move would
    // give 85 and 194.
    rig.model.dragTo(QPointF(100, 40), 0.1);  // measured from the start, not the last move
    QCOMPARE(rig.model.center(), QPointF(90, 196));
    QCOMPARE(rig.view.center, QPointF(90, 196));
  }

  // One press undoes one thing, in the order search text, route, structure, district. With nothing
  // left to undo, the press asks to go back. Keeping the order means the user does not lose a
  // selection while clearing a search.
  void escapeLadder() {
    Rig rig;
    QSignalSpy back(&rig.model, &CityMapModel::backRequested);
    rig.model.selectSector("forum-hall", false);
    rig.model.toggleRoute();
    rig.model.setSearchText("forum");
    // Drops the clicks made by the preparation, so the silence of the first four presses can be
    // checked below.
    rig.cues();

    rig.model.escape();
    QVERIFY(rig.model.searchText().isEmpty());
    QCOMPARE(rig.model.routeTargetId(), QString("forum-hall"));
    rig.model.escape();
    QVERIFY(rig.model.routeTargetId().isEmpty());
    QCOMPARE(rig.model.selectedStructureId(), QString("forum-hall"));
    rig.model.escape();
    QVERIFY(rig.model.selectedStructureId().isEmpty());
    QCOMPARE(rig.model.selectedDistrictId(), QString("capitolina"));
    rig.model.escape();
    QVERIFY(rig.model.selectedDistrictId().isEmpty());
    QCOMPARE(back.count(), 0);
    QVERIFY(rig.cues().isEmpty());
    rig.model.escape();
    QCOMPARE(back.count(), 1);
    // The request to go back is the one press that clicks.
    QCOMPARE(rig.cues(), QStringList{"click.wav:play"});
  }

  // Names, codes, roles, categories and addresses are searched, and districts are listed before
  // sectors, both in table order. The list stops at seven, so the wide searches show just their
  // first matches.
  void search_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("addresses, first seven of sixteen")
        << "via" << QStringList{"colosseum-arena", "event-hangar",     "brontal-atelier",  "fabrication-hall",
                                "logistics-depot", "greenhouse-alpha", "water-preparation"};
    QTest::newRow("district codes, first seven of eight")
        << "d-0"
        << QStringList{"capitolina", "colossealis", "minervalis", "cereris", "modesta", "insularis", "portalis"};
    QTest::newRow("districts before sectors") << "civic" << QStringList{"capitolina", "senate-house"};
    QTest::newRow("trimmed, any case") << "  SeNaTe " << QStringList{"senate-house"};
    QTest::newRow("role and name") << "logistics" << QStringList{"minervalis", "logistics-depot"};
    QTest::newRow("category") << "freight" << QStringList{"logistics-depot"};
    // The word does occur in the description of the service commons, so an empty list shows that
    // descriptions are left out.
    QTest::newRow("descriptions are not searched") << "technopark" << QStringList{};
    QTest::newRow("nothing") << "zzz" << QStringList{};
    // After trimming nothing is left, and an empty search lists nothing rather than everything.
    QTest::newRow("blank") << "   " << QStringList{};
  }
  void search() {
    QFETCH(QString, text);
    QFETCH(QStringList, ids);
    Rig rig;
    rig.model.setSearchText(text);
    // The text is kept as typed, spaces included; trimming is for the matching alone.
    QCOMPARE(rig.model.searchText(), text);
    QCOMPARE(resultIds(rig.model), ids);
  }

  void searchTextsAndChoosing() {
    Rig rig;
    int matching = 0;
    // Adds 1 for a match and 0 otherwise. It backs the "sixteen" in the search row, where the
    // limit of seven hides the real number.
    for (const auto& s : city::citySectors()) matching += s.address.contains("via", Qt::CaseInsensitive);
    QCOMPARE(matching, 16);

    rig.model.setSearchText("civic");
    QCOMPARE(rig.model.searchResults().size(), 2);
    QCOMPARE(rig.model.searchResults()[0].primary, QString("REGIO CAPITOLINA"));
    QCOMPARE(rig.model.searchResults()[0].secondary, QString("D-01 // CIVIC AND GOVERNMENT CORE"));
    QCOMPARE(rig.model.searchResults()[1].primary, QString("SENATE HOUSE"));
    QCOMPARE(rig.model.searchResults()[1].secondary, QString("BLD-C01 // Forum Principalis 01"));

    // The layer is switched off so that choosing a sector can be seen to switch it on again.
    rig.model.toggleLayer(MapLayer::Buildings);
    rig.model.setSearchText("principalis 04");
    rig.cues();
    // The index refers to the results as they stand now. Choosing also empties the search, so an
    // index cannot be used twice.
    rig.model.chooseResult(0);  // a sector, with focus
    QCOMPARE(rig.model.selectedStructureId(), QString("custodia-command"));
    QCOMPARE(rig.model.zoom(), 12.0);
    QCOMPARE(rig.model.center(), QPointF(82.5, 217.5));
    QVERIFY(rig.model.layers().buildings);
    QVERIFY(rig.model.searchText().isEmpty());
    QVERIFY(rig.model.searchResults().isEmpty());
    // Selection, view, layer and search all change, yet one choice gives one click.
    QCOMPARE(rig.cues(), QStringList{"click.wav:play"});

    rig.model.setSearchText("cereris");
    rig.model.chooseResult(0);  // a district, with focus
    QCOMPARE(rig.model.selectedDistrictId(), QString("cereris"));
    QVERIFY(rig.model.selectedStructureId().isEmpty());
    QCOMPARE(rig.model.zoom(), 1.48);
    // At zoom 1.48 the centre may go no further east than 200 - 67.57 = 132.43 and no further
    // north than 135.14. The district's focus point lies beyond both limits, so both coordinates
    // are held at them.
    QCOMPARE(rig.model.center(), QPointF(200 - 100 / 1.48, 200 / 1.48));  // its focus point, kept in the site
    // An index past the end of the list is ignored and the selection stays.
    rig.model.chooseResult(3);                                            // nothing listed any more
    QCOMPARE(rig.model.selectedDistrictId(), QString("cereris"));
  }

  void selectionRulesAndCues() {
    Rig rig;
    QSignalSpy changes(&rig.model, &CityMapModel::changed);
    rig.model.selectSector("brontal-atelier", true);
    // Selection and view both changed, but the model gathers them into one signal and marks each
    // with a flag. A listener can redraw once for the whole operation.
    QCOMPARE(changes.count(), 1);  // one report per operation
    const auto aspects = changes.takeFirst().at(0).value<CityMapModel::Aspects>();
    QCOMPARE(aspects, CityMapModel::Selection | CityMapModel::View);
    QCOMPARE(rig.model.selectedDistrictId(), QString("minervalis"));
    QCOMPARE(rig.cues(), QStringList{"click.wav:play"});

    rig.model.selectDistrict("portalis", false);
    // Selecting a district drops the selected structure even when it belonged to another district.
    QVERIFY(rig.model.selectedStructureId().isEmpty());
    QCOMPARE(rig.model.zoom(), 12.0);  // no focus: the view stays
    QCOMPARE(rig.model.districtSectors().size(), 3);
    rig.model.selectDistrict("portalis", true);
    QCOMPARE(rig.model.zoom(), 1.72);
    // Only y is held at the limit here; 101 lies well within the range allowed across at zoom
    // 1.72.
    QCOMPARE(rig.model.center(), QPointF(101, 400 - 200 / 1.72));

    rig.model.fitPark();
    QCOMPARE(rig.model.zoom(), 1.0);
    rig.model.toggleLayer(MapLayer::Roads);
    QVERIFY(!rig.model.layers().roads);
    // Two district selections, the fit and the layer switch: four clicks, with or without focus.
    QCOMPARE(rig.cues(), (QStringList{"click.wav:play", "click.wav:play", "click.wav:play", "click.wav:play"}));

    rig.model.closeDistrictDetails();
    QVERIFY(!rig.model.shownDistrict());
    QCOMPARE(rig.model.liveText(), QString("Full technopark overview selected"));
    rig.model.selectDistrict("modesta", false);
    QCOMPARE(rig.model.liveText(), QString("REGIO MODESTA selected, RESTRICTED"));
    rig.model.activate({MapItem::Kind::Sector, "quiet-court"});
    QCOMPARE(rig.model.liveText(), QString("QUIET COURT selected, OPERATIONAL"));
    QCOMPARE(rig.model.zoom(), 1.0);                           // a click on the map selects without focus
    rig.model.activate({MapItem::Kind::Brontal, "BRT-1851"});  // the robot: its structure, with focus
    QCOMPARE(rig.model.selectedStructureId(), QString("brontal-atelier"));
    QCOMPARE(rig.model.zoom(), 12.0);
    // The two selections and the robot click; closing the district details in between made no
    // sound.
    QVERIFY(rig.cues().size() == 3);
  }

  void buildingsLayerOff() {
    Rig rig;
    rig.model.toggleLayer(MapLayer::Buildings);
    QCOMPARE(rig.model.drawnSectors().size(), 1);  // the selected one stays drawn
    QCOMPARE(rig.model.drawnSectors().first()->id, QString("senate-house"));
    // Eight districts, the one sector still drawn and the robot. Items follow what is drawn, so a
    // hidden sector is not offered here.
    QCOMPARE(rig.model.items().size(), 8 + 1 + 1);
    rig.model.closeSectorDetails();
    QVERIFY(rig.model.drawnSectors().isEmpty());
    QCOMPARE(rig.model.shownDistrict()->id, QString("capitolina"));  // the district stays

    // Choosing a sector from the district list or the search brings the sectors back.
    rig.model.selectSector("forum-hall", false);
    QVERIFY(rig.model.layers().buildings);
    QCOMPARE(rig.model.drawnSectors().size(), 22);
    rig.model.toggleLayer(MapLayer::Buildings);
    // The sector is already selected, but focusing it must still bring the hidden layer back.
    rig.model.focusSector("forum-hall");
    QVERIFY(rig.model.layers().buildings);
    QCOMPARE(rig.model.items().size(), 8 + 22 + 1);
    QCOMPARE(CityMapModel::accessibleName(rig.model.items().first()), QString("REGIO CAPITOLINA, OPERATIONAL"));
    // Items run districts, sectors, robot. The eight districts take 0 to 7, the senate house 8,
    // and so custodia is 9.
    QCOMPARE(CityMapModel::accessibleName(rig.model.items()[9]), QString("CUSTODIA COMMAND, RESTRICTED"));
    QCOMPARE(CityMapModel::accessibleName(rig.model.items().last()), QString("BRT-1851, active"));
  }

  void hitTesting_data() {
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPointF>("center");
    QTest::addColumn<bool>("brontal");
    QTest::addColumn<bool>("buildings");
    QTest::addColumn<QPointF>("at");
    QTest::addColumn<MapItem::Kind>("kind");
    QTest::addColumn<QString>("id");
    // The centre of the atelier's sector. The robot stands at (35.6, 62.7), close enough for the
    // two to overlap at low zoom.
    const QPointF atelier(34.5, 62);
    const QPointF near(35, 62);
    QTest::newRow("the robot covers its structure at low zoom")
        << 1.0 << QPointF() << true << true << atelier << MapItem::Kind::Brontal << "BRT-1851";
    QTest::newRow("without the robot layer the structure answers")
        << 1.0 << QPointF() << false << true << atelier << MapItem::Kind::Sector << "brontal-atelier";
    // At zoom 14 the reach has shrunk to 22 / 14, about 1.57 wide, and the robot 1.1 to the east
    // no longer covers the atelier's centre.
    QTest::newRow("zoomed in they come apart")
        << 14.0 << near << true << true << atelier << MapItem::Kind::Sector << "brontal-atelier";
    QTest::newRow("the robot itself when zoomed in")
        << 14.0 << near << true << true << QPointF(35.6, 62.7) << MapItem::Kind::Brontal << "BRT-1851";
    // A width of 22 is 11 to either side of the centre at x = 100. This point is 10.5 away and
    // hits; the next, 11.5 away, falls through to the district.
    QTest::newRow("a structure's reach is 22/zoom wide")
        << 1.0 << QPointF() << true << true << QPointF(110.5, 195.5) << MapItem::Kind::Sector << "senate-house";
    QTest::newRow("beyond it the district")
        << 1.0 << QPointF() << true << true << QPointF(111.5, 195.5) << MapItem::Kind::District << "capitolina";
    // At zoom 4 the reach is 22 / 4 = 5.5, or 2.75 to either side, so a point 3.5 away misses the
    // structure.
    QTest::newRow("reach shrinks with zoom")
        << 4.0 << QPointF(100, 200) << true << true << QPointF(103.5, 195.5) << MapItem::Kind::District << "capitolina";
    // The point is the centre of the water preparation sector, so with the layer on the structure
    // would answer.
    QTest::newRow("without buildings the district")
        << 1.0 << QPointF() << true << false << QPointF(154.5, 74) << MapItem::Kind::District << "cereris";
    QTest::newRow("a road between districts")
        << 1.0 << QPointF() << true << true << QPointF(100, 2) << MapItem::Kind::None << "";
    QTest::newRow("off the site") << 1.0 << QPointF() << true << true << QPointF(-5, 100) << MapItem::Kind::None << "";
  }
  void hitTesting() {
    QFETCH(double, zoom);
    QFETCH(QPointF, center);
    QFETCH(bool, brontal);
    QFETCH(bool, buildings);
    QFETCH(QPointF, at);
    QFETCH(MapItem::Kind, kind);
    QFETCH(QString, id);
    Rig rig;
    // A selected sector stays drawn with its layer off, so the senate house is deselected first to
    // keep it out of the rows without buildings.
    rig.model.closeSectorDetails();
    rig.model.setView(zoom, center);
    if (!brontal) rig.model.toggleLayer(MapLayer::Brontal);
    if (!buildings) rig.model.toggleLayer(MapLayer::Buildings);
    const MapItem item = rig.model.itemAt(at);
    QCOMPARE(item.kind, kind);
    QCOMPARE(item.id, id);
  }

  // Makes a row for each sector in the table, so a new structure is tested without a change here.
  // Custodia command has the robot assigned to it, the atelier has it on site, and the rest must
  // show no robot text.
  void robotBlock_data() {
    QTest::addColumn<QString>("sector");
    QTest::addColumn<QString>("presence");
    for (const auto& s : city::citySectors()) {
      const QString presence = s.id == "custodia-command"  ? "ASSIGNED BRONTAL"
                               : s.id == "brontal-atelier" ? "BRONTAL ON SITE"
                                                           : "";
      QTest::newRow(qPrintable(s.id)) << s.id << presence;
    }
  }
  void robotBlock() {
    QFETCH(QString, sector);
    QFETCH(QString, presence);
    Rig rig;
    QSignalSpy requests(&rig.model, &CityMapModel::sectorBrontalRequested);
    rig.model.selectSector(sector, false);
    QCOMPARE(rig.model.robotPresenceText(), presence);
    // Selecting the sector has clicked already; only the sound of openControl is to be judged.
    rig.cues();
    rig.model.openControl();
    // Without a robot the call must do nothing at all: no request and no click.
    if (presence.isEmpty()) {
      QCOMPARE(requests.count(), 0);
      QVERIFY(rig.cues().isEmpty());
    } else {
      QCOMPARE(requests.count(), 1);
      // The request carries the id of the robot and not that of the sector.
      QCOMPARE(requests.first().at(0).toString(), QString("BRT-1851"));
      QCOMPARE(rig.cues(), QStringList{"click.wav:play"});  // the upgrade cue
    }
  }

  void routePreview() {
    Rig rig;
    // Both layers are switched off so that showing a route can be seen to bring both back.
    rig.model.toggleLayer(MapLayer::Brontal);
    rig.model.toggleLayer(MapLayer::Buildings);
    rig.cues();
    rig.model.toggleRoute();  // to the selected senate house
    QCOMPARE(rig.cues(), QStringList{"click.wav:play"});
    QCOMPARE(rig.model.routeTargetId(), QString("senate-house"));
    QVERIFY(rig.model.layers().brontal && rig.model.layers().buildings);
    // |100 - 35.6| + |195.5 - 62.7| + |100 - 100| = 197.2
    QCOMPARE(*rig.model.routeLength(), 64.4 + 132.8);
    QCOMPARE(rig.model.routeSummaryText(), QString("BRT-1851 // APPROX. 197 M"));
    // The route goes across at the robot's height to x = 100, along that line to the target's
    // height, then across to the target. The senate house lies on x = 100, so the last leg has no
    // length, but its end point is still listed.
    QCOMPARE(rig.model.routePoints(), (QList<QPointF>{{35.6, 62.7}, {100, 62.7}, {100, 195.5}, {100, 195.5}}));

    // Another sector shows no summary while the route stays; closing its details clears it.
    rig.model.setHovered("forum-hall");
    rig.model.activate({MapItem::Kind::Sector, "forum-hall"});
    QVERIFY(rig.model.routeTargetId().isEmpty());  // a new selection drops the route
    rig.model.toggleRoute();
    // The forum hall's centre is (119, 219), which makes the three legs 64.4, 156.3 and 19. Their
    // sum of 239.7 is rounded to 240.
    QCOMPARE(rig.model.routeSummaryText(), QString("BRT-1851 // APPROX. 240 M"));  // 64.4 + 156.3 + 19
    // The same call removes a route that already leads to the selected sector. The length is then
    // an empty optional and not zero.
    rig.model.toggleRoute();
    QVERIFY(rig.model.routeTargetId().isEmpty());
    QVERIFY(!rig.model.routeLength());
    rig.model.toggleRoute();
    rig.model.closeSectorDetails();
    QVERIFY(rig.model.routeTargetId().isEmpty());
    QVERIFY(rig.model.selectedStructureId().isEmpty());
  }

  void texts() {
    Rig rig;
    QCOMPARE(rig.model.readoutText(), QString("CENTER 100E / 200N // ZOOM 1.00"));
    QCOMPARE(rig.model.zoomText(), QString("100%"));
    // Halves round up, as the readout is meant to read (printf would give 1.12, 100 and 200).
    rig.model.setView(1.125, QPointF(100.5, 200.5));
    QCOMPARE(rig.model.readoutText(), QString("CENTER 101E / 201N // ZOOM 1.13"));
    QCOMPARE(rig.model.zoomText(), QString("113%"));
    // 1.125 x 1.18 = 1.3275, shown as 133%.
    rig.model.wheel(120);
    QCOMPARE(rig.model.zoomText(), QString("133%"));

    QCOMPARE(CityMapModel::coordinatesText(*city::findSector("senate-house")), QString("100.0E / 195.5N"));
    // Lengths have one decimal and the area two, since 0.48 would otherwise read as 0.5.
    QCOMPARE(CityMapModel::footprintText(*city::findSector("senate-house")),
             QString::fromUtf8("2.0 \u00d7 1.0 M / 2.00 M\u00b2"));
    QCOMPARE(CityMapModel::footprintText(*city::findSector("event-hangar")),
             QString::fromUtf8("0.8 \u00d7 0.6 M / 0.48 M\u00b2"));
    // Short numbers are padded with a zero; those with two digits stay as they are.
    QCOMPARE(CityMapModel::twoDigits(3), QString("03"));
    QCOMPARE(CityMapModel::twoDigits(22), QString("22"));
  }
};

QTEST_MAIN(TestCityMapModel)
#include "test_citymapmodel.moc"
