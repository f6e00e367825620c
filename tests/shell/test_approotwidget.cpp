#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "core/clock.h"
#include "fakes.h"
#include "shell/approot.h"
#include "shell/approotwidget.h"
#include "shell/soundmanager.h"
#include "shell/theme.h"
#include "store/sessionstore.h"

using namespace pelorin;

class TestAppRootWidget : public QObject {
  Q_OBJECT

  RecordingOutput::Log log;
  QObject gestures;
  store::SessionStore store;
  FakeSession session;
  core::ManualClock clock;
  FakeRootHost host;

  QPushButton* item(QWidget& w, const QString& name) {
    for (auto* b : w.findChildren<QPushButton*>())
      if (b->accessibleName() == name && b->isVisible()) return b;
    return nullptr;
  }

 private slots:
  void rendersTheMenuAndFollowsTheRoot() {
    qApp->setStyleSheet(shell::theme::load());
    shell::SoundManager sound(std::make_unique<RecordingOutput>(&log), &gestures);
    shell::AppRoot root(store, session, sound, clock, &host);
    shell::AppRootWidget widget(root);
    widget.resize(1280, 800);
    widget.show();
    root.start();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    QCOMPARE(widget.currentScreenWidget()->objectName(), QString("MainMenuScreen"));
    QVERIFY(widget.flickering());

    const QImage shot = widget.grab().toImage();
    const QString path = qEnvironmentVariable("PELORIN_TEST_BINARY_DIR", ".") + "/approot-menu.png";
    QVERIFY(shot.save(path));
    // Not blank: the dark background and lighter text are both there.
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 7)
      for (int x = 0; x < shot.width(); x += 7) colours.insert(shot.pixel(x, y));
    QVERIFY2(colours.size() > 20, qPrintable(QString::number(colours.size())));

    // Without robots the deck item sounds the click, then the warning, and stays.
    log.calls.clear();
    QPushButton* deckItem = item(widget, "BRONTAL CONTROL");
    QVERIFY(deckItem);
    QTest::mouseClick(deckItem, Qt::LeftButton);
    QCOMPARE(log.calls.filter(":play"), (QStringList{"click.wav:play", "unhover.wav:play"}));
    QCOMPARE(root.screen(), shell::Screen::Menu);

    QTest::mouseClick(item(widget, "TECHNOPARK MAP"), Qt::LeftButton);
    QCOMPARE(root.screen(), shell::Screen::CityMap);
    QVERIFY(!widget.flickering());

    // A new deck for each active robot.
    session.setRoster({robot("a"), robot("b")});
    root.navigate(1);
    QWidget* firstDeck = widget.currentScreenWidget()->findChild<QWidget*>("PlaceholderScreen");
    QVERIFY(firstDeck);
    QVERIFY(firstDeck->findChild<QLabel*>("caption")->text().contains("UNIT A"));
    QPointer<QWidget> oldDeck(firstDeck);
    root.selectBrontal("b");
    QTRY_VERIFY(oldDeck.isNull());
    QVERIFY(widget.currentScreenWidget()->findChild<QLabel*>("caption")->text().contains("UNIT B"));

    // Escape on the menu: warning and exit; an auto-repeat does nothing.
    root.back();
    host.calls.clear();
    QTest::keyPress(&widget, Qt::Key_Escape);
    QCOMPARE(host.calls, QStringList{"exit_app"});
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(&widget, &repeat);
    QCOMPARE(host.calls, QStringList{"exit_app"});
  }
};

QTEST_MAIN(TestAppRootWidget)
#include "test_approotwidget.moc"
