/*
 * Drives the city map with synthetic Qt input and checks what comes out in the model, the panels,
 * the shell root and the recorded sounds. Most tests build a Rig, which holds a root on fakes and
 * a shown screen over it; input goes in through QTest or the small event helpers, and results are
 * read back from the model, the widgets or the cue log. Two tests set up their own objects
 * instead: one lets a root widget create and destroy the screen, the other puts a bare stage on a
 * model. Steps within a test build on the state left by earlier steps, so their order matters,
 * while each test and data row starts afresh.
 */
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "city/citydetailspanel.h"
#include "city/citymapmodel.h"
#include "city/citymapscreen.h"
#include "city/citymapstage.h"
#include "core/clock.h"
#include "shell/approot.h"
#include "shell/approotwidget.h"
#include "shell/soundmanager.h"
#include "shell/theme.h"
#include "shellfakes.h"
#include "store/sessionstore.h"

using namespace pelorin;
using city::CityMapModel;
using city::CityMapScreen;
using city::MapItem;

namespace {

// The screen on its own, over a root built from the shell's fakes, already on the map.
struct Rig {
  // The root goes to the map first, so that a later check of root.screen() can tell staying from
  // leaving. The wait for activation matters to the focus tests: Qt gives keyboard focus only
  // inside the active window.
  explicit Rig(QSize size = {1920, 1080}) {
    root.navigate(shell::Screen::CityMap);
    screen.resize(size);
    screen.show();
    screen.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&screen));
  }
  // Reading also empties the log. A call whose result is dropped therefore marks a starting point,
  // and the next call returns just what has played since. Play entries that begin with neither
  // click nor unhover are left out of the result and lost with the rest.
  QStringList cues() {
    const QStringList played = log.calls.filter(":play").filter(QRegularExpression("^(click|unhover)"));
    log.calls.clear();
    return played;
  }
  city::CityMapStage& stage() { return *screen.stage(); }
  CityMapModel& model() { return screen.model(); }
  // Collected anew on each call, because the panel rebuilds its content and an earlier list would
  // show the old state. Hidden labels are included, since findChildren does not look at
  // visibility.
  QStringList detailTexts() {
    QStringList texts;
    for (auto* l : screen.details()->content()->findChildren<QLabel*>()) texts << l->text();
    return texts;
  }
  // Null when the panel has no such button, which tests use to check for absence. Look the button
  // up again after anything that rebuilds the panel instead of keeping the pointer.
  QPushButton* detailButton(const QString& name) { return screen.details()->content()->findChild<QPushButton*>(name); }

  // Members are built from top to bottom and destroyed in reverse, so this is an order of
  // dependency: the sound output writes to log, root refers to the store, session, sound, clock
  // and host, and screen uses root and view. Moving screen up would hand it objects that do not
  // exist yet.
  RecordingOutput::Log log;
  QObject gestures;
  store::SessionStore store;
  FakeSession session;
  core::ManualClock clock;
  FakeRootHost host;
  shell::SoundManager sound{std::make_unique<RecordingOutput>(&log), &gestures};
  shell::AppRoot root{store, session, sound, clock, &host};
  city::CityMapView view;
  CityMapScreen screen{root, view};
};

// Sends a press with no release and can mark it as an auto-repeat, which QTest::keyClick has no
// argument for. sendEvent delivers before it returns, so the effect can be checked at once.
void sendKey(QWidget* to, int key, bool autoRepeat = false, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text, autoRepeat);
  QApplication::sendEvent(to, &press);
}

void mouse(QWidget* to, QEvent::Type type, const QPointF& at, Qt::MouseButtons buttons) {
  // Qt reports no causing button on a move; the held ones are in buttons. On a release, buttons
  // must no longer hold the released button, so callers pass NoButton there.
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, at, to->mapToGlobal(at), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(to, &event);
}

// The angle is in Qt's eighths of a degree, so 120 is one 15-degree notch of a common wheel; x is
// a horizontal turn and y a vertical one. The pixel delta stays empty, as from a plain mouse
// wheel.
void wheel(QWidget* to, QPoint angle) {
  const QPointF at(to->width() / 2.0, to->height() / 2.0);
  QWheelEvent event(at, to->mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(to, &event);
}

}  // namespace

class TestCityMapScreen : public QObject {
  Q_OBJECT
 private slots:
  // Set on the application before any screen is built, so that the sizes and colours measured
  // below are those with the theme applied.
  void initTestCase() { qApp->setStyleSheet(shell::theme::load()); }

  void standaloneWithNames() {
    Rig rig;
    // Not blank: the map, panels and texts are all drawn.
    const QImage shot = rig.screen.grab().toImage();
    QVERIFY(shot.save(qEnvironmentVariable("PELORIN_TEST_BINARY_DIR", ".") + "/city-map.png"));
    // Every fifth pixel in both directions is enough: a 1920 by 1080 grab gives 384 x 216 = 82,944
    // samples. On failure the message carries the number of colours found.
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 5)
      for (int x = 0; x < shot.width(); x += 5) colours.insert(shot.pixel(x, y));
    QVERIFY2(colours.size() > 200, qPrintable(QString::number(colours.size())));

    QCOMPARE(rig.stage().accessibleName(), QString("Interactive technopark map. Use arrow keys to pan, plus and minus "
                                                   "to zoom, and Home to fit the park."));
    QVERIFY(rig.stage().focusPolicy() & Qt::TabFocus);
    QStringList names;
    // findChildren also returns hidden widgets, so a name counts here even while its widget is not
    // on show.
    for (auto* w : rig.screen.findChildren<QWidget*>()) names << w->accessibleName();
    for (const char* name : {"Zoom out", "Zoom in", "Clear search", "Search structure or district",
                             "Map search results", "Technopark districts", "Technopark dimensions",
                             "Interactive technopark site plan", "Close building details", "Selection details"})
      QVERIFY2(names.contains(name), name);
    QCOMPARE(rig.screen.searchField()->placeholderText(), QString("SEARCH STRUCTURE OR ADDRESS"));
    // A fresh view starts with Senate House selected. Several later tests rely on this default
    // without setting it.
    QCOMPARE(rig.screen.liveRegion()->accessibleName(), QString("SENATE HOUSE selected, OPERATIONAL"));

    // The painted items are the stage's accessible children, with names and a press action.
    QAccessibleInterface* map = QAccessible::queryAccessibleInterface(&rig.stage());
    QVERIFY(map);
    // The children come in the order districts, structures, robot: 0 to 7, 8 to 29, and 30. Child
    // 12 is thus the fifth structure (12 - 8 = index 4). Adding a district shifts all the later
    // indexes used here.
    QCOMPARE(map->childCount(), 8 + 22 + 1);
    QCOMPARE(map->child(0)->text(QAccessible::Name), QString("REGIO CAPITOLINA, OPERATIONAL"));
    QCOMPARE(map->child(12)->text(QAccessible::Name), QString("EVENT HANGAR, MAINTENANCE"));
    QCOMPARE(map->child(30)->text(QAccessible::Name), QString("BRT-1851, active"));
    QCOMPARE(map->child(30)->role(), QAccessible::Button);
    QCOMPARE(map->indexOfChild(map->child(11)), 11);
    map->child(12)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(rig.model().selectedStructureId(), QString("event-hangar"));
  }

  // A layer switch answers an assistive tool's Toggle and Press with a click: the model's layer
  // changes and the switch shows it; never a check flipped on the switch alone.
  void layerSwitchActionsAreClicks_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("Toggle") << QAccessibleActionInterface::toggleAction();
    QTest::newRow("Press") << QAccessibleActionInterface::pressAction();
  }
  void layerSwitchActionsAreClicks() {
    QFETCH(QString, action);
    Rig rig;
    auto* roads = rig.screen.findChild<QPushButton*>("layer:roads");
    QVERIFY(roads);
    // Read from the model, not assumed, so the test holds whichever way the layer is set by
    // default.
    const bool before = rig.model().layers().on(city::MapLayer::Roads);
    QCOMPARE(roads->isChecked(), before);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(roads);
    QVERIFY(a && a->actionInterface());
    QVERIFY(a->actionInterface()->actionNames().contains(action));
    QCOMPARE(a->state().checked, before);
    a->actionInterface()->doAction(action);
    // The model is checked apart from the button and its accessible state: flipping the check on
    // the button alone would satisfy the other two comparisons but not this one.
    QCOMPARE(rig.model().layers().on(city::MapLayer::Roads), !before);
    QCOMPARE(roads->isChecked(), !before);
    QCOMPARE(a->state().checked, !before);
  }

  // Four Escapes on the field undo, in this order, the search text, the route, the structure and
  // the district. None of them leaves the map or plays a cue that cues() reports. The next one,
  // sent to the stage, finds nothing left to clear, so it goes to the menu with one click.
  void escapeClearsOneThingAtATime() {
    Rig rig;
    rig.model().toggleRoute();
    QTest::keyClicks(rig.screen.searchField(), "forum");
    QVERIFY(rig.screen.searchResults()->isVisible());
    QCOMPARE(rig.screen.searchRows().size(), 3);
    // Drops what the set-up may have played, so that the empty list further down speaks for the
    // Escapes alone.
    rig.cues();

    QWidget* field = rig.screen.searchField();
    sendKey(field, Qt::Key_Escape, true);  // a held key repeats: ignored
    QCOMPARE(rig.model().searchText(), QString("forum"));
    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY(rig.screen.searchField()->text().isEmpty());
    QVERIFY(!rig.screen.searchResults()->isVisible());
    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY(rig.model().routeTargetId().isEmpty());
    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY(rig.model().selectedStructureId().isEmpty());
    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY(rig.model().selectedDistrictId().isEmpty());
    QCOMPARE(rig.root.screen(), shell::Screen::CityMap);
    QVERIFY(rig.cues().isEmpty());
    QTest::keyClick(&rig.stage(), Qt::Key_Escape);
    QCOMPARE(rig.root.screen(), shell::Screen::Menu);
    QCOMPARE(rig.cues(), QStringList{"click.wav:play"});
  }

  void searchFieldKeysEditText() {
    Rig rig;
    // At zoom 4 a key that leaked from the field to the map would show. At zoom 1, the fitted
    // view, Home would change nothing and the check would prove little.
    rig.model().setView(4, QPointF(100, 200));
    QLineEdit* field = rig.screen.searchField();
    field->setFocus();
    QTest::keyClicks(field, "+-=");
    for (Qt::Key key : {Qt::Key_Home, Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down})
      QTest::keyClick(field, key);
    QCOMPARE(field->text(), QString("+-="));
    QCOMPARE(rig.model().zoom(), 4.0);
    QCOMPARE(rig.model().center(), QPointF(100, 200));
    QVERIFY(rig.screen.searchEmptyLabel()->isVisible());  // "NO MATCHING PARK OBJECTS"
    QCOMPARE(rig.screen.searchEmptyLabel()->text(), QString("NO MATCHING PARK OBJECTS"));

    // The same keys on the stage zoom, pan and fit.
    QWidget* stage = &rig.stage();
    QTest::keyClick(stage, Qt::Key_Right);
    // One press moves the centre by 3 site units at this zoom, from 100 to 103.
    QCOMPARE(rig.model().center(), QPointF(103, 200));
    QTest::keyClick(stage, Qt::Key_Plus);
    // Keys change the zoom by adding or taking away 1, here 4 to 5 and back, unlike the wheel,
    // which multiplies.
    QCOMPARE(rig.model().zoom(), 5.0);
    QTest::keyClick(stage, Qt::Key_Minus);
    QCOMPARE(rig.model().zoom(), 4.0);
    QTest::keyClick(stage, Qt::Key_Home);
    QCOMPARE(rig.model().zoom(), 1.0);

    // Choosing a result from the list.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, "gate");
    QCOMPARE(rig.screen.searchRows().size(), 1);
    QTest::mouseClick(rig.screen.searchRows().first(), Qt::LeftButton);
    QCOMPARE(rig.model().selectedStructureId(), QString("gate-control"));
    // Choosing from the list also brings the map to the structure at zoom 12, and it clears the
    // search.
    QCOMPARE(rig.model().zoom(), 12.0);
    QVERIFY(field->text().isEmpty());
    QVERIFY(!rig.screen.searchResults()->isVisible());
  }

  // The keyboard reaches the results: Down from the field to the first, Up and Down between them,
  // Up from the first back to the field, Enter chooses the focused one.
  void searchResultsByKeyboard() {
    Rig rig;
    QLineEdit* field = rig.screen.searchField();
    field->setFocus();
    QTest::keyClicks(field, "forum");
    const QList<QWidget*> rows = rig.screen.searchRows();
    QCOMPARE(rows.size(), 3);
    // Copied by value before the choice, because choosing clears the search and its results with
    // it.
    const MapItem second = rig.model().searchResults().at(1).item;
    QTest::keyClick(field, Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), rows[0]);
    QTest::keyClick(rows[0], Qt::Key_Up);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(field));
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(rows[0], Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), rows[1]);
    QTest::keyClick(rows[1], Qt::Key_Return);
    QVERIFY(field->text().isEmpty());
    QVERIFY(!rig.screen.searchResults()->isVisible());
    // The second result may be a district or a structure, and each has its own selection id, so
    // the kind decides which one to compare.
    QCOMPARE(
        second.kind == MapItem::Kind::District ? rig.model().selectedDistrictId() : rig.model().selectedStructureId(),
        second.id);
  }

  void pointerOnTheStage() {
    Rig rig;
    QWidget* stage = &rig.stage();
    const QPointF district = rig.stage().toPixels({100, 240});  // Regio Capitolina's caption
    const QPointF aside = district + QPointF(3, 2);             // within the drag distance

    // A press and a release close by is a click; at zoom 1 a drag moves nothing.
    mouse(stage, QEvent::MouseButtonPress, district, Qt::LeftButton);
    mouse(stage, QEvent::MouseMove, aside, Qt::LeftButton);
    mouse(stage, QEvent::MouseButtonRelease, aside, Qt::NoButton);
    // The default Senate House selection has to go when a district is clicked, so both ids are
    // checked.
    QVERIFY(rig.model().selectedStructureId().isEmpty());
    QCOMPARE(rig.model().selectedDistrictId(), QString("capitolina"));
    mouse(stage, QEvent::MouseButtonPress, district, Qt::LeftButton);
    // This move is 100 pixels long (80 and 60 at a right angle), well past a click, yet the whole
    // site is in view at zoom 1 and the centre must hold.
    mouse(stage, QEvent::MouseMove, district + QPointF(80, 60), Qt::LeftButton);
    mouse(stage, QEvent::MouseButtonRelease, district + QPointF(80, 60), Qt::NoButton);
    QCOMPARE(rig.model().center(), QPointF(100, 200));

    // Zoomed in, a drag that starts on a district pans and selects nothing.
    rig.model().setView(4, QPointF(100, 230));
    // The click above left Regio Capitolina selected. Without clearing it, the empty id at the end
    // of the drag could not show that the drag selected nothing.
    rig.model().closeDistrictDetails();
    // Converted again because setView changed the projection; the pixel position from zoom 1 no
    // longer lies on the caption.
    const QPointF start = rig.stage().toPixels({100, 240});
    const double perPixel = 1 / rig.stage().projection().scale;
    mouse(stage, QEvent::MouseButtonPress, start, Qt::LeftButton);
    mouse(stage, QEvent::MouseMove, start + QPointF(-40, 20), Qt::LeftButton);
    // The plan follows the pointer, so the centre moves the opposite way: 40 pixels left adds to x
    // and 20 down takes from y. At 8 pixels per unit, say, the centre would become (105, 227.5).
    // It is checked before the release because the pan happens during the move.
    QCOMPARE(rig.model().center(), QPointF(100 + 40 * perPixel, 230 - 20 * perPixel));
    mouse(stage, QEvent::MouseButtonRelease, start + QPointF(-40, 20), Qt::NoButton);
    QVERIFY(rig.model().selectedDistrictId().isEmpty());

    // Hovering a structure marks it; the wheel zooms only for vertical turns.
    mouse(stage, QEvent::MouseMove, rig.stage().toPixels({119, 219}), Qt::NoButton);
    QCOMPARE(rig.model().hoveredId(), QString("forum-hall"));
    wheel(stage, {120, 0});
    QCOMPARE(rig.model().zoom(), 4.0);
    // One notch multiplies the zoom by 1.18, so 4 becomes 4.72, and a notch back must divide by
    // the same factor. Multiplying by 0.82 instead would end near 3.87 and drift with each pair of
    // turns.
    wheel(stage, {0, 120});
    QCOMPARE(rig.model().zoom(), 4.0 * 1.18);
    wheel(stage, {0, -120});
    QCOMPARE(rig.model().zoom(), 4.0);
  }

  void keyboardWalksThePaintedItems() {
    Rig rig;
    city::CityMapStage& stage = rig.stage();
    // The focus reason picks the entry point: Tab enters at the first item, Backtab at the last.
    stage.setFocus(Qt::TabFocusReason);
    QCOMPARE(stage.focusedItem(), (MapItem{MapItem::Kind::District, "capitolina"}));
    QCOMPARE(stage.hoveredDistrictId(), QString("capitolina"));
    // Nine steps from index 0 pass the eight districts (0 to 7) and Senate House (8) and stop on
    // index 9, the second structure. Focus marks an item as hovered too: a district on the stage,
    // a structure in the model.
    for (int i = 0; i < 9; ++i) QTest::keyClick(&stage, Qt::Key_Tab);
    QCOMPARE(stage.focusedItem(), (MapItem{MapItem::Kind::Sector, "custodia-command"}));
    QCOMPARE(rig.model().hoveredId(), QString("custodia-command"));
    QTest::keyClick(&stage, Qt::Key_Return);
    QCOMPARE(rig.model().selectedStructureId(), QString("custodia-command"));
    QCOMPARE(rig.model().zoom(), 1.0);  // selected without focus
    QTest::keyClick(&stage, Qt::Key_Backtab);
    QCOMPARE(stage.focusedItem(), (MapItem{MapItem::Kind::Sector, "senate-house"}));

    // The last item is the robot; Space on it selects its structure with focus.
    stage.clearFocus();
    stage.setFocus(Qt::BacktabFocusReason);
    QCOMPARE(stage.focusedItem(), (MapItem{MapItem::Kind::Brontal, "BRT-1851"}));
    QTest::keyClick(&stage, Qt::Key_Space);
    QCOMPARE(rig.model().selectedStructureId(), QString("brontal-atelier"));
    QCOMPARE(rig.model().zoom(), 12.0);
    // Tab from the last item leaves the map.
    QTest::keyClick(&stage, Qt::Key_Tab);
    QVERIFY(!stage.hasFocus());
    QVERIFY(!stage.focusedItem());
  }

  void detailsForms() {
    Rig rig;
    QCOMPARE(rig.screen.details()->form(), city::CityDetailsPanel::Form::Sector);
    QStringList texts = rig.detailTexts();
    // Each string must equal the full text of one label. fromUtf8 is needed for the multiplication
    // sign and the superscript two.
    for (const char* text :
         {"D-01 // REGIO CAPITOLINA", "SENATE HOUSE", "BLD-C01 // CIVIC GOVERNANCE", "OPERATIONAL", "PUBLIC ACCESS",
          "BRONTAL-SCALE STRUCTURE", "Forum Principalis 01", "100.0E / 195.5N", "2.0 \u00d7 1.0 M / 2.00 M\u00b2",
          "Senate chamber", "14 IULIUS 3148", "GRID / 93%", "LAST SYNC // 14 IULIUS 3148 // 21:46"})
      QVERIFY2(texts.contains(QString::fromUtf8(text)), text);
    // Senate House offers no control button; custodia-command, chosen further down, does.
    QVERIFY(!rig.detailButton("openControl"));

    // The route button keeps the keyboard across the rebuild it causes.
    QPushButton* route = rig.detailButton("toggleRoute");
    QCOMPARE(route->text(), QString("PREVIEW ROUTE"));
    route->setFocus();
    QTest::keyClick(route, Qt::Key_Space);
    // From here on the route pointer must not be used: the key press rebuilt the panel and may
    // have destroyed that button.
    texts = rig.detailTexts();
    QVERIFY(texts.contains("ILLUSTRATIVE ROUTE ACTIVE"));
    QVERIFY(texts.contains("BRT-1851 // APPROX. 197 M"));
    // Focus may return only after a turn of the event loop, which QTRY_VERIFY runs between its
    // tries. The null check comes first, in case the button is not there at some try.
    QTRY_VERIFY(rig.detailButton("toggleRoute") && rig.detailButton("toggleRoute")->hasFocus());
    QCOMPARE(rig.detailButton("toggleRoute")->text(), QString("CANCEL ROUTE"));

    // Closing steps out one level at a time, from structure to district to overview. Leaving the
    // structure also drops its route.
    QTest::mouseClick(rig.detailButton("closeDetails"), Qt::LeftButton);
    QCOMPARE(rig.screen.details()->form(), city::CityDetailsPanel::Form::District);
    QVERIFY(rig.model().routeTargetId().isEmpty());
    texts = rig.detailTexts();
    for (const char* text : {"D-01 // DISTRICT OVERVIEW", "REGIO CAPITOLINA", "CIVIC AND GOVERNMENT CORE", "0.91 HA",
                             "SELECT STRUCTURE", "03 REGISTERED"})
      QVERIFY2(texts.contains(text), text);
    QTest::mouseClick(rig.detailButton("sector:custodia-command"), Qt::LeftButton);
    QCOMPARE(rig.model().selectedStructureId(), QString("custodia-command"));
    texts = rig.detailTexts();
    QVERIFY(texts.contains("ASSIGNED BRONTAL"));
    QVERIFY(texts.contains("BRT-1851 // ATELIER UNIT"));
    QCOMPARE(rig.detailButton("openControl")->accessibleName(), QString("OPEN BRT-1851 CONTROL"));

    rig.model().closeSectorDetails();
    QTest::mouseClick(rig.detailButton("closeDetails"), Qt::LeftButton);
    QCOMPARE(rig.screen.details()->form(), city::CityDetailsPanel::Form::Overview);
    texts = rig.detailTexts();
    // Counts are padded to two digits: 8 districts, 22 structures and 1 robot, the same totals as
    // the stage's accessible children.
    for (const char* text : {"OSTELMAR SITE PLAN", "SELECT A DISTRICT OR BUILDING", "08", "DISTRICTS", "22",
                             "STRUCTURES", "01", "BRONTAL"})
      QVERIFY2(texts.contains(text), text);
    QCOMPARE(rig.screen.liveRegion()->accessibleName(), QString("Full technopark overview selected"));
  }

  void openControlGoesThroughTheRoot_data() {
    QTest::addColumn<QString>("rosterId");
    QTest::addColumn<QString>("expiresAt");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("note");  // said beside the key
    QTest::newRow("on the roster") << "BRT-1851" << QString() << true << QString();
    // The map still shows BRT-1851; only the roster holds another robot, so the lookup must fail.
    QTest::newRow("not on the roster") << "BRT-0007" << QString() << false << "NOT IN YOUR ROSTER";
    QTest::newRow("expired") << "BRT-1851"
                             << "2001-01-01T00:00:00Z" << false << "ACCESS EXPIRED";
  }
  void openControlGoesThroughTheRoot() {
    QFETCH(QString, rosterId);
    QFETCH(QString, expiresAt);
    QFETCH(bool, opens);
    QFETCH(QString, note);
    Rig rig;
    // An empty string in the data row stands for no expiry at all, so it becomes nullopt. The
    // roster is set before the structure is selected, so the panel's note can be worked out from
    // it.
    rig.session.setRoster({robot(rosterId, expiresAt.isEmpty() ? std::nullopt : std::optional<QString>(expiresAt))});
    rig.root.navigate(shell::Screen::CityMap);
    rig.model().selectSector("brontal-atelier", false);
    QVERIFY(rig.detailTexts().contains("BRONTAL ON SITE"));
    auto* noteLabel = rig.screen.details()->content()->findChild<QLabel*>("openControlNote");
    // A missing note label counts as an empty note, which is what the row that opens expects.
    QCOMPARE(noteLabel ? noteLabel->text() : QString(), note);
    QCOMPARE(rig.detailButton("openControl")->accessibleDescription(), note);
    rig.cues();
    // The button stays clickable when access is refused: the click still sounds, and the warning
    // follows it.
    QTest::mouseClick(rig.detailButton("openControl"), Qt::LeftButton);
    if (opens) {
      QCOMPARE(rig.root.screen(), shell::Screen::Deck);
      QCOMPARE(rig.root.activeBrontalId(), std::optional<QString>("BRT-1851"));
      QCOMPARE(rig.root.deckReturnTarget(), shell::DeckReturnTarget::Map);
      QCOMPARE(rig.cues(), QStringList{"click.wav:play"});  // the upgrade cue
    } else {
      QCOMPARE(rig.root.screen(), shell::Screen::CityMap);
      QCOMPARE(rig.cues(), (QStringList{"click.wav:play", "unhover.wav:play"}));  // upgrade, then warning
    }
  }

  // Unlike Escape on the stage, which plays a click on its way out, this button goes to the menu
  // with no click or unhover.
  void exitButtonLeavesWithoutACue() {
    Rig rig;
    rig.cues();
    QTest::mouseClick(rig.screen.findChild<QPushButton*>("exitMap"), Qt::LeftButton);
    QCOMPARE(rig.root.screen(), shell::Screen::Menu);
    QVERIFY(rig.cues().isEmpty());
  }

  // Inside the root widget the map is destroyed by the very key press or click that leaves it.
  void leavesFromItsOwnHandlers() {
    RecordingOutput::Log log;
    QObject gestures;
    store::SessionStore store;
    FakeSession session;
    core::ManualClock clock;
    FakeRootHost host;
    shell::SoundManager sound{std::make_unique<RecordingOutput>(&log), &gestures};
    shell::AppRoot root{store, session, sound, clock, &host};
    city::CityMapView view;
    shell::ScreenFactories factories;
    // The root widget calls this for a new screen on each visit. The view is kept outside, so it
    // outlives the screens built on it.
    factories.add(shell::Screen::CityMap,
                  [&](QWidget* parent) { return std::make_unique<CityMapScreen>(root, view, parent); });
    shell::AppRootWidget widget(root, std::move(factories));
    widget.resize(1280, 800);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));

    root.navigate(shell::Screen::CityMap);
    // QPointer turns null when the screen is destroyed, so the loop and the checks can notice that
    // without touching a dead object.
    QPointer<CityMapScreen> map = qobject_cast<CityMapScreen*>(widget.currentScreenWidget());
    QVERIFY(map);
    // Escape clears the map's own state first, then leaves.
    for (int i = 0; i < 5 && map; ++i) QTest::keyClick(map->stage(), Qt::Key_Escape);
    QVERIFY(map.isNull());
    QCOMPARE(root.screen(), shell::Screen::Menu);

    root.navigate(shell::Screen::CityMap);
    // The first screen no longer exists, so the new one has to be fetched from the widget.
    map = qobject_cast<CityMapScreen*>(widget.currentScreenWidget());
    QTest::mouseClick(map->findChild<QPushButton*>("exitMap"), Qt::LeftButton);
    QVERIFY(map.isNull());
    QCOMPARE(root.screen(), shell::Screen::Menu);
  }

  // With an empty drawing area there is no usable scale for turning pixels into site units.
  // Painting, hit tests, a drag and a wheel turn must all leave the model as it was; on a normal
  // stage at zoom 4 the same drag would pan and the wheel would give 4.72. A size of 40 by 30
  // still leaves no room to draw.
  void zeroSizeStage() {
    RecordingOutput::Log log;
    QObject gestures;
    shell::SoundManager sound(std::make_unique<RecordingOutput>(&log), &gestures);
    city::CityMapView view;
    CityMapModel model(sound, view);
    model.setView(4, QPointF(100, 200));
    city::CityMapStage stage(model);
    for (const QSize size : {QSize(0, 0), QSize(40, 30)}) {
      stage.resize(size);
      QVERIFY(stage.drawingRect().isEmpty());
      // Forces a paint at this size; the image itself is not needed.
      stage.grab();
      QVERIFY(!stage.itemAt(QPointF(0, 0)));
      mouse(&stage, QEvent::MouseButtonPress, QPointF(0, 0), Qt::LeftButton);
      mouse(&stage, QEvent::MouseMove, QPointF(30, 20), Qt::LeftButton);
      mouse(&stage, QEvent::MouseButtonRelease, QPointF(30, 20), Qt::NoButton);
      wheel(&stage, {0, 120});
      QCOMPARE(model.zoom(), 4.0);
      QCOMPARE(model.center(), QPointF(100, 200));
      QCOMPARE(model.selectedStructureId(), QString("senate-house"));
    }
  }

  // The header follows the height: 66 at 900 and above, 57 at 800 and below. The map data goes
  // between 1600 and 1440 wide, the second and third figures between 1280 and 1200. The panel does
  // not simply shrink with the window (336 at 1600, 340 at 1440), so a new row needs its own
  // expected widths.
  void densityFollowsTheWindow_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("rail");
    QTest::addColumn<int>("panel");
    QTest::addColumn<int>("header");
    QTest::addColumn<bool>("mapData");
    QTest::addColumn<bool>("figures");
    QTest::newRow("1920x1080") << QSize(1920, 1080) << 190 << 390 << 66 << true << true;
    QTest::newRow("1600x900") << QSize(1600, 900) << 190 << 336 << 66 << true << true;
    QTest::newRow("1440x900") << QSize(1440, 900) << 178 << 340 << 66 << false << true;
    QTest::newRow("1200x900") << QSize(1200, 900) << 155 << 300 << 66 << false << false;
    QTest::newRow("1280x800") << QSize(1280, 800) << 172 << 328 << 57 << false << true;
    QTest::newRow("1100x700") << QSize(1100, 700) << 150 << 292 << 57 << false << false;
  }
  void densityFollowsTheWindow() {
    QFETCH(QSize, size);
    QFETCH(int, rail);
    QFETCH(int, panel);
    QFETCH(int, header);
    QFETCH(bool, mapData);
    QFETCH(bool, figures);
    Rig rig(size);
    QCOMPARE(rig.screen.findChild<QWidget*>("cityRail")->width(), rail);
    QCOMPARE(rig.screen.findChild<QWidget*>("cityDetails")->width(), panel);
    QCOMPARE(rig.screen.findChild<QWidget*>("cityHeader")->height(), header);
    // isVisible is true only when all parents are shown too, so this relies on the Rig having
    // shown the screen.
    QCOMPARE(rig.screen.findChild<QWidget*>("cityMapData")->isVisible(), mapData);
    QCOMPARE(rig.screen.findChild<QWidget*>("cityFigure2")->isVisible(), figures);
    QCOMPARE(rig.screen.findChild<QWidget*>("cityFigure3")->isVisible(), figures);
    QVERIFY(rig.screen.findChild<QWidget*>("cityFigure1")->isVisible());
  }
};

// Widgets need a full QApplication, which this main creates.
QTEST_MAIN(TestCityMapScreen)
#include "test_citymapscreen.moc"
