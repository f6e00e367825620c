/*
 * Checks the main menu at two levels: its model alone, driven by a manual clock, and then the real
 * screen wired to an app root, a simulated fleet server and the host's HTTP service. The model
 * tests call it directly and compare the texts it derives. The screen test changes a fake session
 * or sends mouse and key events, then reads the result from the widgets, the root's current
 * screen, the sound log and the fake host's calls. That last test is one long sequence: later
 * steps rely on the sign-in state and screen left by earlier ones. The test class has no data
 * members, so its tests share nothing through it.
 */
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "core/clock.h"
#include "fleetsim.h"
#include "host/services/hostservices.h"
#include "shell/approot.h"
#include "shell/mainmenumodel.h"
#include "shell/mainmenuscreen.h"
#include "shell/operatorcontrol.h"
#include "shell/soundmanager.h"
#include "shellfakes.h"
#include "store/sessionstore.h"

using namespace pelorin;
using shell::MainMenuModel;

namespace {

// Builds the instant from local wall time. The tests turn it back into local time as well, so the
// expected texts do not depend on the machine's time zone.
qint64 localMs(int y, int mo, int d, int h, int mi, int s) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s)).toMSecsSinceEpoch();
}

// A session with a name and avatar the test sets.
class NamedSession final : public pelorin::account::SessionApi {
 public:
  bool signedIn = false;
  QString name, avatar;
  // Counts the requests instead of acting on them: signedIn changes only through set().
  int toggles = 0;
  QString authToken() const override { return {}; }
  bool isAuthenticated() const override { return signedIn; }
  std::optional<pelorin::account::OperatorProfile> profile() const override { return std::nullopt; }
  QString operatorName() const override { return name; }
  QString avatarUrl() const override { return avatar; }
  QList<pelorin::account::BrontalRecord> robots() const override { return {}; }
  // Together with the empty list above, this means a roster that is known to be empty, not one
  // still on its way.
  bool robotsLoaded() const override { return true; }
  void toggleAuthentication() override { ++toggles; }
  void start() override {}
  // Stores all three values before the signal, so a listener that reads the accessors during
  // changed() never sees a new name with an old avatar.
  void set(bool in, QString n, QString a) {
    signedIn = in;
    name = std::move(n);
    avatar = std::move(a);
    emit changed();
  }
};

}  // namespace

class TestMainMenu : public QObject {
  Q_OBJECT
 private slots:
  // The displayed year is the real one plus 1122, so 2026 gives 3148 and 2027 gives 3149. Days and
  // hours keep their leading zero, and the rows cover both ends of the day.
  void clockAndDate_data() {
    QTest::addColumn<qint64>("at");
    QTest::addColumn<QString>("clock");
    QTest::addColumn<QString>("date");
    QTest::newRow("example") << localMs(2026, 12, 14, 7, 5, 9) << "07:05:09"
                             << "14 DECEMBER 3148";
    QTest::newRow("first month") << localMs(2027, 1, 1, 0, 0, 0) << "00:00:00"
                                 << "01 IANUARIUS 3149";
    QTest::newRow("afternoon") << localMs(2026, 7, 4, 23, 59, 59) << "23:59:59"
                               << "04 IULIUS 3148";
  }
  void clockAndDate() {
    QFETCH(qint64, at);
    QFETCH(QString, clock);
    QFETCH(QString, date);
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(at);
    QCOMPARE(MainMenuModel::clockText(local), clock);
    QCOMPARE(MainMenuModel::dateText(local), date);
  }

  // Starts one second before midnight on New Year's Eve, so a single 1000 ms tick must change day,
  // month, year and time together. A date cached at construction would fail here.
  void yearRollsOnTheNextTick() {
    core::ManualClock clock(localMs(2026, 12, 31, 23, 59, 59));
    MainMenuModel model(clock);
    QCOMPARE(model.date(), QString("31 DECEMBER 3148"));
    QCOMPARE(model.clock(), QString("23:59:59"));
    clock.advance(1000);
    QCOMPARE(model.date(), QString("01 IANUARIUS 3149"));
    QCOMPARE(model.clock(), QString("00:00:00"));
  }

  // An operator without a name still gets a title, ONLINE. A failed avatar is remembered by its
  // address: setting a.png again keeps it hidden, while b.png clears the failure.
  void operatorControlTexts() {
    core::ManualClock clock;
    MainMenuModel model(clock);
    QCOMPARE(model.title(), QString("AUTHENTICATE"));
    QVERIFY(model.kicker().isEmpty());
    model.setOperator(true, QString(), QString());
    QCOMPARE(model.title(), QString("ONLINE"));
    QCOMPARE(model.kicker(), QString("OPERATOR"));
    model.setOperator(true, "MARA QUELLON", "http://x/a.png");
    QVERIFY(model.showAvatar());
    model.markAvatarFailed();
    QVERIFY(!model.showAvatar());
    model.setOperator(true, "MARA QUELLON", "http://x/a.png");  // same address: stays failed
    QVERIFY(!model.showAvatar());
    model.setOperator(true, "MARA QUELLON", "http://x/b.png");  // a new one is tried again
    QVERIFY(model.showAvatar());
  }

  void screenBehaviour() {
    FleetSim sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    QTemporaryDir dir;
    host::HostServicesSetup setup;
    setup.cookieFile = dir.filePath(".cookies");
    host::HostServices services(setup);
    RecordingOutput::Log log;
    QObject gestures;
    store::SessionStore store;
    NamedSession session;
    core::ManualClock clock(localMs(2026, 12, 14, 7, 5, 9));
    FakeRootHost host;
    shell::SoundManager sound(std::make_unique<RecordingOutput>(&log), &gestures);
    shell::AppRoot root(store, session, sound, clock, &host);
    // Counted after the root exists and before the menu does, so the difference at the end belongs
    // to the menu alone.
    const int timersBefore = clock.pendingTimers();
    auto menu = std::make_unique<shell::MainMenuScreen>(root, clock, &services);
    menu->resize(1280, 800);
    menu->show();
    QVERIFY(QTest::qWaitForWindowExposed(menu.get()));
    QCOMPARE(menu->clockLabel()->text(), QString("07:05:09"));
    QCOMPARE(menu->dateLabel()->text(), QString("14 DECEMBER 3148"));
    clock.advance(1000);
    QCOMPARE(menu->clockLabel()->text(), QString("07:05:10"));
    const auto* version = menu->findChild<QLabel*>("versionLine");
    QVERIFY(version->text().endsWith("v0.1.10"));

    // Operator control: signed out, signed in without a name, broken, refused, then good avatar,
    // fetched through the host's HTTP service.
    auto* control = menu->operatorControl();
    QCOMPARE(control->titleText(), QString("AUTHENTICATE"));
    QVERIFY(!control->isChecked());
    // Signed out, BRONTAL CONTROL is refused: the warning cue and, beside the control, why.
    QVERIFY(!menu->signInNotice()->isVisible());
    for (auto* b : menu->findChildren<QPushButton*>())
      if (b->accessibleName() == "BRONTAL CONTROL") QTest::mouseClick(b, Qt::LeftButton);
    QVERIFY(menu->signInNotice()->isVisible());
    QCOMPARE(menu->signInNotice()->text(), QString("SIGN IN FIRST"));
    QVERIFY(menu->signInNotice()->geometry().right() < control->geometry().left());
    // Enter and Return press the focused menu item (an automatic repeat does not).
    for (auto* b : menu->findChildren<QPushButton*>())
      if (b->accessibleName() == "TECHNOPARK MAP") {
        b->setFocus();
        QTest::keyClick(b, Qt::Key_Return, Qt::NoModifier);
        QCOMPARE(root.screen(), shell::Screen::CityMap);
        root.back();
        // A press without a release is enough to navigate, here with the keypad's Enter.
        QTest::keyPress(b, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(root.screen(), shell::Screen::CityMap);
        root.back();
        // The last argument marks the event as an auto-repeat. It is built by hand and sent
        // directly, and the screen must still be the menu afterwards.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
        QCoreApplication::sendEvent(b, &repeat);
        QCOMPARE(root.screen(), shell::Screen::Menu);
      }
    session.set(true, QString(), sim.signIn().toString() + "/avatars/nobody.png");
    QCOMPARE(control->titleText(), QString("ONLINE"));
    QCOMPARE(control->kickerText(), QString("OPERATOR"));
    QVERIFY(!menu->signInNotice()->isVisible());  // a sign-in clears it
    QVERIFY(control->isChecked());
    // The fetch finishes in the event loop, so the test polls for the failure instead of checking
    // at once.
    QTRY_VERIFY_WITH_TIMEOUT(!menu->model().showAvatar(), 10000);
    QVERIFY(!control->showsAvatar());
    session.set(true, QString(), "https://avatars.elsewhere.example/a.png");  // outside the HTTP scope
    QTRY_VERIFY_WITH_TIMEOUT(!menu->model().showAvatar(), 10000);
    session.set(true, "ILSE VARGA", sim.signIn().toString() + "/avatars/op-ilse-0003.png");
    // Waits on the control, not the model: the model already says yes when it gets a new address,
    // before a picture has arrived.
    QTRY_VERIFY_WITH_TIMEOUT(control->showsAvatar(), 10000);
    QCOMPARE(control->titleText(), QString("ILSE VARGA"));

    // Drops the sounds of the earlier clicks, so the exact comparison below covers this click
    // only.
    log.calls.clear();
    QTest::mouseClick(control, Qt::LeftButton);
    QCOMPARE(session.toggles, 1);
    QCOMPARE(log.calls.filter(":play"), QStringList{"click.wav:play"});

    // The exit item sounds the warning and exits without asking.
    QPushButton* exit = nullptr;
    for (auto* b : menu->findChildren<QPushButton*>())
      if (b->accessibleName() == "EXIT APP") exit = b;
    QVERIFY(exit);
    log.calls.clear();
    QTest::mouseClick(exit, Qt::LeftButton);
    // The list must match exactly, so an additional click.wav would fail: this item plays the
    // warning cue in place of the usual click.
    QCOMPARE(log.calls.filter(":play"), QStringList{"unhover.wav:play"});
    QCOMPARE(host.calls, QStringList{"exit_app"});

    // The layout tightens on narrow windows; the subtitle goes at 940 px.
    menu->resize(900, 700);
    // Density rises as space shrinks, with 0 the roomiest layout. Both checks poll, so the layout
    // may settle after the resize, and the second shows that the tightening is undone.
    QTRY_VERIFY(menu->density() >= 4);
    menu->resize(1280, 900);
    QTRY_COMPARE(menu->density(), 0);

    // The menu goes with its clock timer.
    menu.reset();
    // A timer that outlived the screen would leave the count above its starting value.
    QCOMPARE(clock.pendingTimers(), timersBefore);
  }
};

// Supplies main() with a QApplication, which the widgets need. The moc include follows because the
// Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestMainMenu)
#include "test_mainmenu.moc"
