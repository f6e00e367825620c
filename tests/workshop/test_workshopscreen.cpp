/*
 * Drives the workshop through real widgets and input events, checking texts, accessibility states,
 * focus, recorded sound cues and the root's current screen. Console seeds a fake session, moves
 * the root to the workshop and shows a WorkshopGate, which holds a WorkshopScreen for a configured
 * robot and a notice for an unconfigured one. Tests press keys and click widgets, then read the
 * result from the screen, its model or the cue log. That log is emptied on every read, so each cue
 * check covers just the steps since the read before it, and the order of the steps matters.
 */
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QtTest>

#include <memory>

#include "core/clock.h"
#include "shell/approot.h"
#include "shell/soundmanager.h"
#include "shell/theme.h"
#include "shellfakes.h"
#include "store/sessionstore.h"
#include "workshop/cataloguepanel.h"
#include "workshop/categorykey.h"
#include "workshop/categoryrail.h"
#include "workshop/chassisgallery.h"
#include "workshop/chassiskey.h"
#include "workshop/leavedialog.h"
#include "workshop/orderline.h"
#include "workshop/partcard.h"
#include "workshop/picturecache.h"
#include "workshop/pictureframe.h"
#include "workshop/picturekey.h"
#include "workshop/pictureview.h"
#include "workshop/robotrail.h"
#include "workshop/textkey.h"
#include "workshop/workorderpanel.h"
#include "workshop/workshopgate.h"
#include "workshop/workshopnotice.h"
#include "workshop/workshopscreen.h"

using namespace pelorin;
using namespace pelorin::workshop;

namespace {

// The console around the workshop: a root built from the shell's fakes, on the workshop screen,
// and the gate the root would show.
struct Console {
  // The roster and the navigation come before the gate, so the gate opens on a robot and on the
  // right screen. With no robot chosen, the first roster entry is the one shown.
  explicit Console(const QList<account::BrontalRecord>& roster,
                   const PartsCatalogue& table = PartsCatalogue::standard())
      : catalogue(table),
        sound(std::make_unique<RecordingOutput>(&log), &gestures),
        root(store, session, sound, clock, &host) {
    session.setRoster(roster);
    root.navigate(shell::Screen::Workshop);
    gate = std::make_unique<WorkshopGate>(root, catalogue);
    // A fixed size keeps the layout the same from run to run, which the click at QPoint(4, 4) on a
    // backdrop relies on.
    gate->resize(1920, 1080);
    gate->show();
    // Focus belongs to the active window: without activation QApplication::focusWidget() can be
    // null and the keyboard tests have nothing to check. Failing to activate only logs a warning
    // here, so look for it first when focus checks fail.
    QApplication::setActiveWindow(gate.get());
    if (!QTest::qWaitForWindowActive(gate.get())) qWarning("window not active");
    // Drops whatever opening the gate recorded, so the first plays() of a test reports its own
    // actions alone.
    log.calls.clear();
  }
  // The cues played since the last call, by file.
  QStringList plays() {
    // The filter keeps entries containing ":play", while the clear below empties the whole log,
    // other entries included. A call whose result is ignored is therefore a way to discard cues
    // that a test does not care about.
    const QStringList played = log.calls.filter(":play");
    log.calls.clear();
    return played;
  }
  // Null while the gate shows the notice or nothing, so card() may be called only when a screen is
  // up.
  WorkshopScreen* screen() const { return gate->screen(); }
  PartCard* card(const QString& id) const { return screen()->catalogue()->card(id); }
  // A key press as the window delivers it: to the widget with the focus.
  void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // The target is looked up at each press, so a key sent after a dialog opens goes to the
    // dialog's focused widget. The gate is the fallback when nothing has the focus.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : gate.get();
    QTest::keyClick(target, k, mods);
  }

  // The declaration order is a lifetime rule. Members are built from top to bottom, so log,
  // gestures and the fakes exist before sound and root take references to them, and gate comes
  // last because it needs root and catalogue. Destruction runs in reverse, so the gate goes while
  // everything it uses is still alive.
  PartsCatalogue catalogue;
  RecordingOutput::Log log;
  QObject gestures;
  store::SessionStore store;
  FakeSession session;
  core::ManualClock clock;
  FakeRootHost host;
  shell::SoundManager sound;
  shell::AppRoot root;
  std::unique_ptr<WorkshopGate> gate;
};

// Builds on the fake robot record and overrides its availability, so a test can send a second
// record of the same id that differs only where it needs to.
account::BrontalRecord brontal(const QString& id, const QString& availability = "online") {
  account::BrontalRecord r = robot(id);
  r.availability = availability;
  return r;
}

// Reads the state a screen reader would get. It can differ from QWidget::isEnabled(), and several
// tests rely on that difference: a key may report disabled and still receive presses.
QAccessible::State access(QWidget* w) {
  return QAccessible::queryAccessibleInterface(w)->state();
}

// These are file names, not meanings: one file serves several cues, so a check against kWarning
// cannot tell a warning from an unhover.
const QString kClick = "click.wav:play";      // click and upgrade
const QString kWarning = "unhover.wav:play";  // warning (and unhover)

}  // namespace

// Qt Test runs the private slots in the order they are declared. Each test builds its own Console,
// so no draft, focus or cue carries over to the next one.
class TestWorkshopScreen : public QObject {
  Q_OBJECT
 private slots:
  // Runs once before the tests, so every Console is created with the shell's theme already applied
  // to the application.
  void initTestCase() { qApp->setStyleSheet(shell::theme::load()); }

  // A robot without a verified configuration: the notice, where only its key leaves.
  void unconfiguredRobotNotice() {
    Console c({brontal("BRT-2040")});
    QVERIFY(c.gate->notice());
    QVERIFY(!c.screen());
    QCOMPARE(c.gate->notice()->titleLabel()->text(), QString("BRT-2040 // Unit BRT-2040"));
    QCOMPARE(c.gate->notice()->findChild<QLabel*>("noticeKicker")->text(), QString("WORKSHOP PROFILE UNAVAILABLE"));
    // Plain text matters because the title includes the robot's name, which comes from the record:
    // markup in a name is then shown as typed and not rendered.
    QCOMPARE(c.gate->notice()->titleLabel()->textFormat(), Qt::PlainText);

    for (Qt::Key k : {Qt::Key_Escape, Qt::Key_Left, Qt::Key_Right, Qt::Key_M}) c.key(k);
    // Sent by hand because keyClick does not give back the event. Qt passes an ignored key event
    // on to the parent widgets, so the accepted flag shows that it was taken on the way up.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(c.gate->notice(), &escape);
    QVERIFY(escape.isAccepted());  // taken here: the root does nothing either
    QVERIFY(c.plays().isEmpty());
    QCOMPARE(c.root.screen(), shell::Screen::Workshop);

    QTest::mouseClick(c.gate->notice()->returnKey(), Qt::LeftButton);
    QCOMPARE(c.plays(), QStringList{kClick});
    QCOMPARE(c.root.screen(), shell::Screen::Menu);
  }

  void openingViewOfTheConfiguredRobot() {
    Console c({brontal("BRT-1851")});
    WorkshopScreen* s = c.screen();
    QVERIFY(s);
    QCOMPARE(s->catalogue()->titleLabel()->text(), QString("BODY SHELLS"));
    // Four cards with one already fitted leave three upgrades, hence 03 beside a card count of 4.
    QCOMPARE(s->catalogue()->upgradesLabel()->text(), QString("03 UPGRADES AVAILABLE"));
    QCOMPARE(s->catalogue()->cards().size(), 4);
    QCOMPARE(s->catalogue()->grid()->accessibleName(), QString("BODY SHELLS options"));
    // Nothing is chosen in this category yet, so there is nothing to remove; the key appears once
    // a part is picked.
    QVERIFY(!s->catalogue()->removeKey()->isVisible());

    // The fitted part: marked current, reported disabled, still an enabled widget.
    PartCard* fitted = c.card("shell-sand");
    QCOMPARE(fitted->markText(), QString("CURRENT"));
    // The widget has to stay enabled because Qt delivers no mouse clicks to a disabled one, and a
    // press on the fitted card must still be answered with the warning cue. Only the accessible
    // state says disabled.
    QVERIFY(fitted->isEnabled());
    QVERIFY(access(fitted).disabled);
    QCOMPARE(QAccessible::queryAccessibleInterface(fitted)->role(), QAccessible::RadioButton);
    QCOMPARE(c.card("shell-graphite")->markText(), QString("SELECT"));
    QVERIFY(!access(c.card("shell-graphite")).disabled);
    QCOMPARE(c.card("shell-graphite")->pictureKey()->accessibleName(), QString("KELVARD G1"));

    ChassisKey* chassis = s->robotRail()->chassisKey();
    QCOMPARE(chassis->nameText(), QString("MERIDAN"));
    QCOMPARE(chassis->factsText(), QString("12 KG PAYLOAD // 12 PARK HARDPOINTS"));
    QCOMPARE(chassis->toolTip(), QString("Click to view all 3 chassis models"));
    QCOMPARE(s->robotRail()->nameLabel()->text(), QString("Unit BRT-1851"));
    QCOMPARE(s->robotRail()->idLabel()->text(), QString("BRT-1851"));
    QVERIFY(!s->robotRail()->picture()->showsPicture());  // the drawn rig

    QCOMPARE(s->robotRail()->accessibleName(), QString("Selected Brontal"));
    QCOMPARE(s->categoryRail()->accessibleName(), QString("Upgrade parts"));
    QCOMPARE(s->orderPanel()->accessibleName(), QString("Workshop order"));
    QCOMPARE(s->orderPanel()->accessibleDescription(), QString("empty"));
    QVERIFY(s->orderPanel()->emptyState()->isVisible());
    QCOMPARE(s->orderPanel()->emptyText()->text(),
             QString("Select a compatible replacement for BRT-1851 to prepare the installed quote."));
    // Placeholders stand in for the time and the warranty while the order is empty; they become
    // values such as 03H 45M and 18 MONTHS after parts are added.
    QCOMPARE(s->orderPanel()->timeLabel()->text(), QString("--H --M"));
    QCOMPARE(s->orderPanel()->warrantyLabel()->text(), QString("-- MONTHS"));
    QCOMPARE(s->orderPanel()->totalTitleLabel()->text(), QString("INSTALLED TOTAL"));
    QVERIFY(!s->orderPanel()->inspectionWarning()->isVisible());

    // The submit key without a selection looks and reports disabled but takes the press.
    TextKey* submit = s->orderPanel()->submitKey();
    QCOMPARE(submit->text(), QString("CONFIRM WORK ORDER"));
    QVERIFY(submit->isEnabled());
    QVERIFY(access(submit).disabled);
    QVERIFY(!s->resetKey()->isEnabled());  // plainly disabled: it has nothing to say

    // The screen takes the keys: the focus is inside the gate.
    QVERIFY(c.gate->isAncestorOf(QApplication::focusWidget()));
  }

  // Follows one draft from the refused empty submit through selecting, submitting and resetting.
  // Each step starts from the state the previous one left, so a step cannot be moved or removed
  // alone.
  void pressesAndTheirCues() {
    Console c({brontal("BRT-1851")});
    WorkshopScreen* s = c.screen();
    QTest::mouseClick(s->orderPanel()->submitKey(), Qt::LeftButton);
    QCOMPARE(c.plays(), QStringList{kWarning});

    QTest::mouseClick(c.card("shell-graphite"), Qt::LeftButton);
    QCOMPARE(c.plays(), QStringList{kClick});
    QVERIFY(access(c.card("shell-graphite")).checked);
    QCOMPARE(c.card("shell-graphite")->markText(), QString("✓"));
    QCOMPARE(s->orderPanel()->lines().size(), 1);
    // The replaced part is the fitted shell-sand, whose name is KELVARD S2.
    QCOMPARE(s->orderPanel()->lines().first()->replacesText(), QString("BODY SHELLS // REPLACES KELVARD S2"));
    QCOMPARE(s->orderPanel()->countLabel()->text(), QString("01"));
    QCOMPARE(s->orderPanel()->totalLabel()->text(), QString("€185.00"));
    QCOMPARE(s->categoryRail()->key("chassis")->badge(), QString("✓"));
    QVERIFY(s->catalogue()->removeKey()->isVisible());
    QVERIFY(s->resetKey()->isEnabled());
    QVERIFY(!access(s->orderPanel()->submitKey()).disabled);

    // The fitted card refuses; its hover cues still play.
    PartCard* fitted = c.card("shell-sand");
    QTest::mouseClick(fitted, Qt::LeftButton);
    QCOMPARE(c.plays(), QStringList{kWarning});
    QCOMPARE(s->orderPanel()->lines().size(), 1);
    // The events are sent directly so that the cues do not depend on where the real pointer is.
    // They show that refusing a press does not silence the hover.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(fitted, &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(fitted, &leave);
    QCOMPARE(c.plays(), (QStringList{"hover.wav:play", "unhover.wav:play"}));

    // Another category; an order line brings the first back without a sound.
    QTest::mouseClick(s->categoryRail()->key("battery"), Qt::LeftButton);
    QCOMPARE(c.plays(), QStringList{kClick});
    QCOMPARE(s->catalogue()->titleLabel()->text(), QString("BATTERIES"));
    QTest::mouseClick(c.card("battery-12"), Qt::LeftButton);
    // The shell alone came to €185.00, so the battery adds €590.00 to reach €775.00.
    QCOMPARE(s->orderPanel()->totalLabel()->text(), QString("€775.00"));
    QCOMPARE(s->orderPanel()->timeLabel()->text(), QString("03H 45M"));
    QCOMPARE(s->orderPanel()->warrantyLabel()->text(), QString("18 MONTHS"));
    // Discards the cue of the battery card press, so that the check after the next click covers
    // the order line alone.
    c.plays();
    // The first line is the body shell although the battery was picked last, so the catalogue has
    // to switch back from BATTERIES.
    QTest::mouseClick(s->orderPanel()->lines().first(), Qt::LeftButton);
    QVERIFY(c.plays().isEmpty());
    QCOMPARE(s->catalogue()->titleLabel()->text(), QString("BODY SHELLS"));

    // Submitting, then the footer's reset.
    QTest::mouseClick(s->orderPanel()->submitKey(), Qt::LeftButton);
    QCOMPARE(c.plays(), QStringList{kClick});
    QCOMPARE(s->orderPanel()->submitKey()->text(), QString("REQUEST CREATED"));
    QVERIFY(access(s->orderPanel()->submitKey()).disabled);
    QCOMPARE(s->orderPanel()->accessibleDescription(), QString("draft, requested"));
    // A submitted order cannot be submitted again: the key still takes the press but answers with
    // the warning.
    QTest::mouseClick(s->orderPanel()->submitKey(), Qt::LeftButton);
    QCOMPARE(c.plays(), QStringList{kWarning});
    QTest::mouseClick(s->resetKey(), Qt::LeftButton);
    QCOMPARE(c.plays(), QStringList{kClick});
    QVERIFY(!s->model().hasSelection());
    QVERIFY(!s->resetKey()->isEnabled());
    QCOMPARE(s->orderPanel()->submitKey()->text(), QString("CONFIRM WORK ORDER"));
  }

  // Every card picture is decoded and scaled once: the shown ones when painted, the others in the
  // screen's idle ticks; showing a category later decodes nothing.
  void picturesAreDecodedOnce() {
    Console c({brontal("BRT-1851")});
    // Painting and layout arrive as posted events, and handling one may post another. Three rounds
    // let the follow-ups run too, without waiting on real time.
    const auto settle = [] {
      for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents();
    };
    settle();
    QCOMPARE(c.gate->pictures().decodes(), 4);  // the body shells on show
    // The idle ticks run on the manual clock, so nothing more is decoded until the test advances
    // it. The 4 pictures on show plus 18 decoded in the ticks make 22.
    c.clock.advance(10'000);
    QCOMPARE(c.gate->pictures().decodes(), 22);  // every part with a picture
    QCOMPARE(c.clock.pendingTimers(), 0);        // and then the ticks stop
    // Visits each category and lets it paint. The count has to stay at 22, which shows that the
    // later views are served from the cache.
    for (const auto& category : c.catalogue.categories()) {
      c.screen()->model().pressCategory(category.id);
      settle();
    }
    QCOMPARE(c.gate->pictures().decodes(), 22);
  }

  // Tab goes header, robot rail, categories, catalogue (each card, then its picture), work order,
  // footer; arrows move within the category rail and among the cards.
  void keyboardOrder() {
    Console c({brontal("BRT-1851")});
    WorkshopScreen* s = c.screen();
    // The part is pressed through the model, so the body shells stay on show while the order gains
    // a line. That line adds MOLICEL E9 to the Tab order and enables the reset key, which Tab
    // would skip if disabled.
    s->model().pressPart("battery-12");
    c.plays();
    s->menuKey()->setFocus(Qt::TabFocusReason);
    QStringList names;
    // The name is recorded before Tab is pressed, so MENU comes first and the loop ends when the
    // focus is back on it. The limit of 60 stops a chain that never returns; the expected round
    // has 21 stops, with each shell's name twice, for the card and for its picture.
    do {
      names << QApplication::focusWidget()->accessibleName();
      c.key(Qt::Key_Tab);
    } while (QApplication::focusWidget() != s->menuKey() && names.size() < 60);
    QCOMPARE(names, (QStringList{"MENU",
                                 "DETECTED CHASSIS // CLICK TO VIEW MODELS",
                                 "BODY SHELLS",
                                 "MOTORS",
                                 "LIGHTS",
                                 "CAMERAS",
                                 "BATTERIES",
                                 "ANTENNAS",
                                 "MICROPHONES",
                                 "SPEAKERS",
                                 "KELVARD G1",
                                 "KELVARD G1",
                                 "KELVARD S2",
                                 "KELVARD S2",
                                 "KELVARD V4",
                                 "KELVARD V4",
                                 "KELVARD C4",
                                 "KELVARD C4",
                                 "MOLICEL E9",
                                 "CONFIRM WORK ORDER",
                                 "RESET WORK ORDER"}));

    s->categoryRail()->key("speaker")->setFocus(Qt::TabFocusReason);
    c.key(Qt::Key_Down);  // wraps round to the first
    QCOMPARE(QApplication::focusWidget(), s->categoryRail()->key("chassis"));
    c.key(Qt::Key_Up);
    QCOMPARE(QApplication::focusWidget(), s->categoryRail()->key("speaker"));
    c.card("shell-green")->setFocus(Qt::TabFocusReason);
    // Right from shell-green lands on shell-graphite, the first card in the Tab order, and Left
    // goes straight back.
    c.key(Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), c.card("shell-graphite"));
    c.key(Qt::Key_Left);
    QCOMPARE(QApplication::focusWidget(), c.card("shell-green"));
    QVERIFY(c.plays().isEmpty());  // moving the focus presses nothing
  }

  // The leave dialog: focus on KEEP BUILD, Tab stays inside, Escape closes it, and the focus
  // goes back where it was.
  void leaveDialog() {
    Console c({brontal("BRT-1851")});
    WorkshopScreen* s = c.screen();
    PartCard* graphite = c.card("shell-graphite");
    // This card must have the focus before the dialog opens, since it is the widget the focus
    // should return to after each way of staying.
    graphite->setFocus(Qt::TabFocusReason);
    c.key(Qt::Key_Space);
    QVERIFY(s->model().hasSelection());
    c.plays();

    // Escape asks first only because a part is selected; with an empty draft it leaves the
    // workshop at once.
    c.key(Qt::Key_Escape);
    LeaveDialog* dialog = s->leaveDialog();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->accessibleName(), QString("DISCARD CURRENT BUILD?"));
    QCOMPARE(QAccessible::queryAccessibleInterface(dialog)->role(), QAccessible::Dialog);
    QCOMPARE(QApplication::focusWidget(), dialog->keepKey());
    // In a Qt button text a single & marks a shortcut letter, so the text needs && to show one.
    // The accessible name must carry the plain form.
    QCOMPARE(dialog->discardKey()->text(), QString("DISCARD && EXIT"));
    QCOMPARE(QAccessible::queryAccessibleInterface(dialog->discardKey())->text(QAccessible::Name),
             QString("DISCARD & EXIT"));
    // Two Tabs go round the two keys and Backtab goes the other way, so the focus never reaches
    // the screen behind the dialog.
    c.key(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), dialog->discardKey());
    c.key(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), dialog->keepKey());
    c.key(Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), dialog->discardKey());
    QVERIFY(c.plays().isEmpty());

    c.key(Qt::Key_Escape);  // closes, without a sound
    // QTRY_VERIFY keeps processing events until the condition holds or its time runs out, so the
    // dialog may take a turn of the event loop to go.
    QTRY_VERIFY(!s->leaveDialog());
    QVERIFY(c.plays().isEmpty());
    QCOMPARE(QApplication::focusWidget(), graphite);
    QCOMPARE(c.root.screen(), shell::Screen::Workshop);

    // The key is pressed by a call and not with the mouse, and the focus is expected back on the
    // card. The menu press and KEEP BUILD together leave a single click cue.
    s->menuKey()->click();  // the header key asks the same
    QVERIFY(s->leaveDialog());
    QTest::mouseClick(s->leaveDialog()->keepKey(), Qt::LeftButton);
    QCOMPARE(c.plays(), QStringList{kClick});
    QVERIFY(!s->leaveDialog());
    QCOMPARE(QApplication::focusWidget(), graphite);

    c.key(Qt::Key_Escape);
    QTest::mouseClick(s->leaveDialog()->discardKey(), Qt::LeftButton);
    // One warning cue covers both steps: Escape opened the dialog silently and the discard key
    // played it.
    QCOMPARE(c.plays(), QStringList{kWarning});
    QCOMPARE(c.root.screen(), shell::Screen::Menu);
  }

  void pictureView() {
    Console c({brontal("BRT-1851")});
    WorkshopScreen* s = c.screen();
    PictureKey* picture = c.card("shell-orange")->pictureKey();
    QTest::mouseClick(picture, Qt::LeftButton);
    QCOMPARE(c.plays(), QStringList{kClick});
    PictureView* view = s->pictureView();
    QVERIFY(view && view->isVisible());
    QVERIFY(!s->model().hasSelection());  // looking is not selecting
    QCOMPARE(view->findChild<QLabel*>("viewKicker")->text(), QString("SH-PARK-OR // BODY SHELLS"));
    QCOMPARE(view->findChild<QLabel*>("viewPrice")->text(), QString("€180.00"));
    QCOMPARE(view->closeKey()->accessibleName(), QString("Close full view"));
    QCOMPARE(QApplication::focusWidget(), view->closeKey());
    QCOMPARE(view->frame()->size(), QSize(1024, 640));  // the pictures' own size: no scaling

    // A click on the panel must not count as one on the backdrop. The two clicks here give one cue
    // between them, for the closing.
    QTest::mouseClick(view, Qt::LeftButton, {}, view->panelRect().center());  // inside: stays
    QVERIFY(s->pictureView());
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(4, 4));  // the backdrop closes it
    QCOMPARE(c.plays(), QStringList{kClick});
    QTRY_VERIFY(!s->pictureView());
    QCOMPARE(QApplication::focusWidget(), picture);

    picture->click();
    c.key(Qt::Key_Escape);
    QVERIFY(!s->pictureView());
    // One click for opening and one for closing: unlike the leave dialog, this view also sounds
    // when Escape closes it.
    QCOMPARE(c.plays(), (QStringList{kClick, kClick}));
    QCOMPARE(c.root.screen(), shell::Screen::Workshop);  // Escape closed the view only
  }

  void chassisGallery() {
    Console c({brontal("BRT-1851")});
    WorkshopScreen* s = c.screen();
    ChassisKey* chassis = s->robotRail()->chassisKey();
    chassis->setFocus(Qt::TabFocusReason);
    // The way of opening decides the first model: by keyboard the gallery resumes where it was
    // left, while by pointer it starts at the robot's own platform.
    c.key(Qt::Key_Return);  // by keyboard: where it was left, the first model at start
    ChassisGallery* gallery = s->gallery();
    QVERIFY(gallery && gallery->isVisible());
    QCOMPARE(gallery->kickerLabel()->text(), QString("CHASSIS GALLERY // 1 OF 3"));
    QCOMPARE(gallery->titleLabel()->text(), QString("COMPACT TRACK (P-01)"));
    QCOMPARE(gallery->closeKey()->accessibleName(), QString("Close chassis viewer"));
    QCOMPARE(gallery->previousKey()->accessibleName(), QString("Previous chassis"));
    QCOMPARE(QApplication::focusWidget(), gallery->nextKey());

    // The arrows step the gallery wherever the focus is in it; they never move the focus.
    c.key(Qt::Key_Right);
    // Two steps right go from model 1 to model 3. The press and the auto-repeat below then go back
    // through 2 to 1.
    c.key(Qt::Key_Right);
    QCOMPARE(gallery->titleLabel()->text(), QString("HIGH CLEARANCE (P-03)"));
    QCOMPARE(QApplication::focusWidget(), gallery->nextKey());
    QTest::keyPress(QApplication::focusWidget(), Qt::Key_Left, Qt::NoModifier);
    // The last argument marks the event as an auto-repeat, as sent while a key is held down. It
    // must step the gallery just like a first press.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(QApplication::focusWidget(), &repeat);  // repeats count here
    QCOMPARE(gallery->kickerLabel()->text(), QString("CHASSIS GALLERY // 1 OF 3"));
    QTest::mouseClick(gallery->indicators().at(2), Qt::LeftButton);
    QVERIFY(gallery->indicators().at(2)->marked());
    c.key(Qt::Key_Escape);
    QTRY_VERIFY(!s->gallery());
    QCOMPARE(QApplication::focusWidget(), chassis);
    // This QStringList constructor takes a count and a value, so the list is seven click cues.
    QCOMPARE(c.plays(), QStringList(7, kClick));  // open, 2 x right, 2 x left, jump, close
    QCOMPARE(c.root.screen(), shell::Screen::Workshop);

    c.key(Qt::Key_Space);  // keyboard again: the third model, where it was left
    QCOMPARE(s->gallery()->titleLabel()->text(), QString("HIGH CLEARANCE (P-03)"));
    QTest::mouseClick(s->gallery()->closeKey(), Qt::LeftButton);
    QTRY_VERIFY(!s->gallery());

    QTest::mouseClick(chassis, Qt::LeftButton);  // by pointer: the robot's own platform
    QCOMPARE(s->gallery()->titleLabel()->text(), QString("MERIDAN (P-02)"));
    // Discards the cues of the keyboard reopening, the close key and the pointer opening, leaving
    // only the backdrop click to check. Unlike Escape, the backdrop closes the gallery without a
    // sound.
    c.plays();
    QTest::mouseClick(s->gallery(), Qt::LeftButton, {}, QPoint(4, 4));  // the backdrop
    QTRY_VERIFY(!s->gallery());
    QVERIFY(c.plays().isEmpty());
  }

  // Covers a custom build with no fitted parts listed: some categories are locked, the total is
  // provisional, and the submit key asks for a fit review instead of confirming an order.
  void operatorBuiltRobot() {
    RobotConfiguration custom;
    custom.brontalId = "BRT-0900";
    custom.platformId = "custom";
    custom.customBuild = true;
    custom.imageUrl = "/assets/parts/platform-park-01.png";
    Console c({brontal("BRT-0900")}, PartsCatalogue::standard().withConfigurations({{"BRT-0900", custom}}));
    WorkshopScreen* s = c.screen();
    QVERIFY(s->robotRail()->picture()->showsPicture());
    for (const char* id : {"chassis", "motors"}) {
      CategoryKey* key = s->categoryRail()->key(id);
      QVERIFY(key->locked());
      // As with the fitted card, a locked category stays an enabled widget so that the press
      // arrives and can be refused with a cue.
      QVERIFY(key->isEnabled());
      QVERIFY(access(key).disabled);
      QTest::mouseClick(key, Qt::LeftButton);
      QCOMPARE(c.plays(), QStringList{kWarning});
    }
    QVERIFY(!access(s->categoryRail()->key("camera")).disabled);
    QCOMPARE(s->orderPanel()->totalTitleLabel()->text(), QString("PROVISIONAL TOTAL"));
    QCOMPARE(s->orderPanel()->submitKey()->text(), QString("REQUEST FIT REVIEW"));
    QVERIFY(s->orderPanel()->inspectionWarning()->isVisible());
    QTest::mouseClick(s->categoryRail()->key("camera"), Qt::LeftButton);
    QCOMPARE(s->catalogue()->cards().size(), 3);
    // The refused presses on the locked categories and the switch to cameras must leave the order
    // empty, so the line checked next comes from the camera card alone.
    QCOMPARE(s->orderPanel()->lines().size(), 0);
    QTest::mouseClick(c.card("camera-night"), Qt::LeftButton);
    QCOMPARE(s->orderPanel()->lines().first()->replacesText(), QString("CAMERAS // REPLACES EMPTY BAY"));
  }

  // The shell destroys a screen as soon as it is left, from within the key press or click that
  // left it: nothing of the gate may be touched after it asks the root to go back.
  void destroyedAsItLeaves_data() {
    QTest::addColumn<QString>("robotId");
    QTest::addColumn<QString>("how");
    QTest::newRow("Escape") << "BRT-1851"
                            << "escape";
    QTest::newRow("menu key") << "BRT-1851"
                              << "menu";
    QTest::newRow("discard and exit") << "BRT-1851"
                                      << "discard";
    QTest::newRow("discard by keyboard") << "BRT-1851"
                                         << "discard-key";
    QTest::newRow("notice") << "BRT-2040"
                            << "notice";
  }
  void destroyedAsItLeaves() {
    QFETCH(QString, robotId);
    QFETCH(QString, how);
    Console c({brontal(robotId)});
    // Deletes the gate inside the signal, while the key or click handler that caused it is still
    // on the stack. That is the strictest timing: a handler that touches a member after asking the
    // root to go back would use freed memory.
    QObject::connect(&c.root, &shell::AppRoot::screenChanged, c.gate.get(), [&c] { c.gate.reset(); });
    if (how == "escape") {
      c.key(Qt::Key_Escape);
    } else if (how == "menu") {
      QTest::mouseClick(c.screen()->menuKey(), Qt::LeftButton);
    } else if (how.startsWith("discard")) {
      // A selection is needed for Escape to bring up the dialog; without one the gate would
      // already be gone and c.screen() below would go through a null pointer.
      c.screen()->model().pressPart("shell-graphite");
      c.key(Qt::Key_Escape);
      if (how == "discard")
        QTest::mouseClick(c.screen()->leaveDialog()->discardKey(), Qt::LeftButton);
      else
        QTest::keyClick(c.screen()->leaveDialog()->discardKey(), Qt::Key_Space);
    } else {
      QTest::mouseClick(c.gate->notice()->returnKey(), Qt::LeftButton);
    }
    QVERIFY(!c.gate);
    QCOMPARE(c.root.screen(), shell::Screen::Menu);
    // Runs the deletions that were posted with deleteLater() while the root and the fakes still
    // exist, so a late one shows up in the row that caused it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The gate is not rebuilt when the active robot changes: a newer record of the same robot
  // keeps the draft, another robot starts a new draft, none leaves Escape to the root.
  void followsTheActiveRobot() {
    // The copy keeps everything of BRT-1851 but its id and platform, so a second configured robot
    // exists that can be told apart by its chassis name, HIGH CLEARANCE.
    RobotConfiguration twin = *PartsCatalogue::standard().configurationFor("BRT-1851");
    twin.brontalId = "BRT-1852";
    twin.platformId = "park-03";
    const auto table = PartsCatalogue::standard().withConfigurations(
        {{"BRT-1851", *PartsCatalogue::standard().configurationFor("BRT-1851")}, {"BRT-1852", twin}});
    Console c({brontal("BRT-1851"), brontal("BRT-1852"), brontal("BRT-2040")}, table);
    // A QPointer becomes null when its object is destroyed, so it can tell later whether the old
    // screen has really gone.
    QPointer<WorkshopScreen> first = c.screen();
    c.card("shell-graphite")->setFocus(Qt::TabFocusReason);
    c.key(Qt::Key_Space);
    QVERIFY(first->model().hasSelection());

    account::BrontalRecord renamed = brontal("BRT-1851", "maintenance");
    renamed.name = "Atelier Unit";
    // The same id with a new name and availability must reach the existing screen: the pointer and
    // the selection stay, and only the rail's texts change.
    c.session.setRoster({renamed, brontal("BRT-1852"), brontal("BRT-2040")});
    QCOMPARE(c.screen(), first.data());
    QVERIFY(first->model().hasSelection());
    QCOMPARE(first->robotRail()->nameLabel()->text(), QString("Atelier Unit"));
    QCOMPARE(first->robotRail()->picture()->availability(), QString("maintenance"));

    c.root.selectBrontal("BRT-1852");
    // A new screen replaces the old one right away, but the old one may live on until the event
    // loop runs, which is why its end is waited for.
    QVERIFY(c.screen() && c.screen() != first.data());
    QTRY_VERIFY(first.isNull());
    QVERIFY(!c.screen()->model().hasSelection());
    QCOMPARE(c.screen()->robotRail()->chassisKey()->nameText(), QString("HIGH CLEARANCE"));
    // The focused widget went away with the old screen. If the focus were not moved to the new
    // one, key presses would stop reaching the workshop.
    QVERIFY(c.gate->isAncestorOf(QApplication::focusWidget()));  // keys still reach the workshop

    c.root.selectBrontal("BRT-2040");
    QVERIFY(c.gate->notice());
    QVERIFY(!c.screen());
    QCOMPARE(c.gate->notice()->titleLabel()->text(), QString("BRT-2040 // Unit BRT-2040"));

    c.session.setRoster({});  // no active robot: nothing drawn, Escape goes on to the root
    QVERIFY(!c.gate->notice() && !c.screen());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(c.gate.get(), &escape);
    // A key event starts out accepted, so a false result means that the gate explicitly let it
    // pass.
    QVERIFY(!escape.isAccepted());
  }
};

// QTEST_MAIN creates the QApplication that the tests use. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file, so its generated code has to be compiled
// here.
QTEST_MAIN(TestWorkshopScreen)
#include "test_workshopscreen.moc"
