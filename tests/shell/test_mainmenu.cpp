#include <QBuffer>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QtTest>

#include "core/clock.h"
#include "fakes.h"
#include "shell/approot.h"
#include "shell/approotwidget.h"
#include "shell/mainmenumodel.h"
#include "shell/mainmenuscreen.h"
#include "shell/soundmanager.h"
#include "store/sessionstore.h"

using namespace pelorin;
using shell::MainMenuModel;

namespace {

qint64 localMs(int y, int mo, int d, int h, int mi, int s) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s)).toMSecsSinceEpoch();
}

QString pngDataUrl() {
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::green);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return "data:image/png;base64," + QString::fromLatin1(bytes.toBase64());
}

// A session with a name and avatar the test sets.
class NamedSession final : public pelorin::account::SessionApi {
 public:
  bool signedIn = false;
  QString name, avatar;
  int toggles = 0;
  QString authToken() const override { return {}; }
  bool isAuthenticated() const override { return signedIn; }
  std::optional<pelorin::account::OperatorProfile> profile() const override { return std::nullopt; }
  QString operatorName() const override { return name; }
  QString avatarUrl() const override { return avatar; }
  QList<pelorin::account::BrontalRecord> robots() const override { return {}; }
  bool robotsLoaded() const override { return true; }
  void toggleAuthentication() override { ++toggles; }
  void start() override {}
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

  void yearRollsOnTheNextTick() {
    core::ManualClock clock(localMs(2026, 12, 31, 23, 59, 59));
    MainMenuModel model(clock);
    QCOMPARE(model.date(), QString("31 DECEMBER 3148"));
    QCOMPARE(model.clock(), QString("23:59:59"));
    clock.advance(1000);
    QCOMPARE(model.date(), QString("01 IANUARIUS 3149"));
    QCOMPARE(model.clock(), QString("00:00:00"));
  }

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
    RecordingOutput::Log log;
    QObject gestures;
    store::SessionStore store;
    NamedSession session;
    core::ManualClock clock(localMs(2026, 12, 14, 7, 5, 9));
    FakeRootHost host;
    shell::SoundManager sound(std::make_unique<RecordingOutput>(&log), &gestures);
    shell::AppRoot root(store, session, sound, clock, &host);
    shell::AppRootWidget widget(root);
    widget.resize(1280, 800);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    auto* menu = qobject_cast<shell::MainMenuScreen*>(widget.currentScreenWidget());
    QVERIFY(menu);
    QCOMPARE(menu->clockLabel()->text(), QString("07:05:09"));
    QCOMPARE(menu->dateLabel()->text(), QString("14 DECEMBER 3148"));
    clock.advance(1000);
    QCOMPARE(menu->clockLabel()->text(), QString("07:05:10"));
    const auto* version = menu->findChild<QLabel*>("versionLine");
    QVERIFY(version->text().endsWith("v0.1.10"));

    // Operator control: signed out, signed in without a name, broken then good avatar.
    auto* control = menu->operatorControl();
    QCOMPARE(control->titleText(), QString("AUTHENTICATE"));
    QVERIFY(!control->isChecked());
    session.set(true, QString(), "http://127.0.0.1:1/missing.png");
    QCOMPARE(control->titleText(), QString("ONLINE"));
    QCOMPARE(control->kickerText(), QString("OPERATOR"));
    QVERIFY(control->isChecked());
    QTRY_VERIFY(!menu->model().showAvatar());
    QVERIFY(!control->showsAvatar());
    session.set(true, "ILSE VARGA", pngDataUrl());
    QTRY_VERIFY(control->showsAvatar());
    QCOMPARE(control->titleText(), QString("ILSE VARGA"));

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
    QCOMPARE(log.calls.filter(":play"), QStringList{"unhover.wav:play"});
    QCOMPARE(host.calls, QStringList{"exit_app"});

    // The layout tightens on narrow windows; the subtitle goes at 940 px.
    widget.resize(900, 700);
    QTRY_VERIFY(menu->density() >= 4);
    widget.resize(1280, 900);
    QTRY_COMPARE(menu->density(), 0);

    // Leaving the menu discards it with its clock timer.
    const int timers = clock.pendingTimers();
    root.navigate(3);
    QTRY_VERIFY(clock.pendingTimers() < timers);
    root.back();
    QVERIFY(qobject_cast<shell::MainMenuScreen*>(widget.currentScreenWidget()));
  }
};

QTEST_MAIN(TestMainMenu)
#include "test_mainmenu.moc"
