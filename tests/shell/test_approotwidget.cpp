// The root widget: one screen at a time, made on entry and destroyed on exit; the flicker.
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "core/clock.h"
#include "shell/approot.h"
#include "shell/approotwidget.h"
#include "shell/crtflicker.h"
#include "shell/mainmenuscreen.h"
#include "shell/soundmanager.h"
#include "shell/theme.h"
#include "shellfakes.h"
#include "store/sessionstore.h"

using namespace pelorin;
using shell::Screen;

namespace {

// A screen that writes its life into a journal shared by all probes; its button goes back.
class ProbeScreen : public QWidget {
 public:
  ProbeScreen(QString name, QStringList& journal, shell::AppRoot& root, QWidget* parent)
      : QWidget(parent), name_(std::move(name)), journal_(journal) {
    journal_ << "made " + name_;
    auto* back = new QPushButton(QStringLiteral("BACK"), this);
    back->setObjectName(QStringLiteral("back"));
    connect(back, &QPushButton::clicked, this, [&root] { root.back(); });
  }
  ~ProbeScreen() override { journal_ << "gone " + name_; }

 protected:
  void showEvent(QShowEvent*) override { journal_ << "shown " + name_; }

 private:
  QString name_;
  QStringList& journal_;
};

QString nameOf(Screen s) {
  switch (s) {
    case Screen::Menu:
      return "menu";
    case Screen::Deck:
      return "deck";
    case Screen::Workshop:
      return "workshop";
    case Screen::CityMap:
      return "map";
    case Screen::Settings:
      return "settings";
  }
  return {};
}

}  // namespace

class TestAppRootWidget : public QObject {
  Q_OBJECT

  RecordingOutput::Log log;
  QObject gestures;
  store::SessionStore store;
  FakeSession session;
  core::ManualClock clock;
  FakeRootHost host;

  // Probe factories for every screen; a deck's name carries its robot.
  shell::ScreenFactories probes(shell::AppRoot& root, QStringList& journal) {
    shell::ScreenFactories factories;
    for (Screen s : {Screen::Menu, Screen::Deck, Screen::Workshop, Screen::CityMap, Screen::Settings}) {
      factories.add(s, [s, &root, &journal](QWidget* parent) {
        QString name = nameOf(s);
        if (s == Screen::Deck) name += ":" + root.activeBrontal()->id;
        return std::make_unique<ProbeScreen>(name, journal, root, parent);
      });
    }
    return factories;
  }

 public:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++labelPaints_;
    return false;
  }

 private:
  int labelPaints_ = 0;

 private slots:
  void init() {
    session.setRoster({}, true);
    host.calls.clear();
  }

  // Leaving a screen destroys it before the next one is made, so its teardown runs first.
  void screensLiveOnlyWhileShown() {
    shell::SoundManager sound(std::make_unique<RecordingOutput>(&log), &gestures);
    shell::AppRoot root(store, session, sound, clock, &host);
    QStringList journal;
    shell::AppRootWidget widget(root, probes(root, journal));
    widget.resize(800, 600);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    QCOMPARE(journal, (QStringList{"made menu", "shown menu"}));

    session.setRoster({robot("a"), robot("b")});
    journal.clear();
    root.navigate(Screen::Deck);
    QCOMPARE(journal, (QStringList{"gone menu", "made deck:a", "shown deck:a"}));

    // Another robot: the old deck goes before the new one exists.
    journal.clear();
    root.selectBrontal("b");
    QCOMPARE(journal, (QStringList{"gone deck:a", "made deck:b", "shown deck:b"}));
    // A roster refresh that keeps the robot keeps its deck.
    journal.clear();
    session.setRoster({robot("a"), robot("b")});
    QVERIFY(journal.isEmpty());

    // The deck's own back button: destroyed inside its own click, then the menu.
    journal.clear();
    QTest::mouseClick(widget.currentScreenWidget()->findChild<QPushButton*>("back"), Qt::LeftButton);
    QCOMPARE(journal, (QStringList{"gone deck:b", "made menu", "shown menu"}));
    QCOMPARE(root.screen(), Screen::Menu);

    // The workshop stays when the active robot changes, and goes when there is none.
    root.navigate(Screen::Workshop);
    journal.clear();
    session.setRoster({robot("c")});
    QCOMPARE(root.activeBrontalId(), std::optional<QString>("c"));
    QVERIFY(journal.isEmpty());
    session.setRoster({});
    QCOMPARE(journal, QStringList{"gone workshop"});
    QVERIFY(!widget.currentScreenWidget());
  }

  // Keys still reach the root when the focused widget left with its screen.
  void escapeAfterAScreenWentAway() {
    shell::SoundManager sound(std::make_unique<RecordingOutput>(&log), &gestures);
    shell::AppRoot root(store, session, sound, clock, &host);
    QStringList journal;
    shell::AppRootWidget widget(root, probes(root, journal));
    widget.resize(800, 600);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    root.navigate(Screen::Settings);
    QCOMPARE(widget.accessibleName(), QString("System settings"));
    widget.currentScreenWidget()->findChild<QPushButton*>("back")->setFocus();
    root.back();  // the focused button is gone
    // The focus is on the first control of the screen now shown; the root reads as that screen.
    QCOMPARE(QApplication::focusWidget(), widget.currentScreenWidget()->findChild<QPushButton*>("back"));
    QCOMPARE(widget.accessibleName(), QString("Quellor main menu"));
    QTest::keyPress(QApplication::focusWidget() ? QApplication::focusWidget() : &widget, Qt::Key_Escape);
    QCOMPARE(host.calls, QStringList{"exit_app"});
    // An auto-repeat does nothing.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(&widget, &repeat);
    QCOMPARE(host.calls, QStringList{"exit_app"});
  }

  // The flicker steps through three veils per 150 ms cycle on the menu and settings only.
  void flickerSteps() {
    shell::SoundManager sound(std::make_unique<RecordingOutput>(&log), &gestures);
    shell::AppRoot root(store, session, sound, clock, &host);
    QStringList journal;
    shell::AppRootWidget widget(root, probes(root, journal));
    shell::CrtFlicker* flicker = widget.flicker();
    QVERIFY(widget.flickering());
    QList<int> alphas{flicker->veilAlpha()};
    for (int i = 0; i < 3; ++i) {
      clock.advance(shell::CrtFlicker::kCycleMs / shell::CrtFlicker::kSteps);
      alphas << flicker->veilAlpha();
    }
    QCOMPARE(alphas, (QList<int>{5, 0, 3, 5}));
    root.navigate(Screen::CityMap);
    QVERIFY(!widget.flickering());
    QCOMPARE(flicker->veilAlpha(), 0);
    root.back();
    root.navigate(Screen::Settings);
    QVERIFY(widget.flickering());
  }

  // While the flicker covers an idle screen, the widgets beneath are not painted at each step;
  // a change the screen reports, or input, still shows.
  void flickerCoversAnIdleScreen() {
    shell::SoundManager sound(std::make_unique<RecordingOutput>(&log), &gestures);
    shell::AppRoot root(store, session, sound, clock, &host);
    QLabel* text = nullptr;
    shell::ScreenFactories factories;
    factories.add(Screen::Menu, [&](QWidget* parent) {
      auto screen = std::make_unique<QWidget>(parent);
      screen->setAutoFillBackground(true);
      text = new QLabel(QStringLiteral("before"), screen.get());
      text->setGeometry(10, 10, 200, 30);
      text->installEventFilter(this);
      return screen;
    });
    shell::AppRootWidget widget(root, std::move(factories));
    widget.resize(400, 300);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    shell::CrtFlicker* flicker = widget.flicker();
    clock.advance(shell::CrtFlicker::kResumeAfterInputMs);  // showing the window focused it
    QTRY_VERIFY(flicker->renders() > 0);
    labelPaints_ = 0;
    for (int i = 0; i < 6; ++i) {
      clock.advance(shell::CrtFlicker::kCycleMs / shell::CrtFlicker::kSteps);
      QTest::qWait(5);
    }
    QCOMPARE(labelPaints_, 0);  // every step was a blit of the snapshot

    // A change reported by the screen is rendered into the snapshot, alone.
    text->setText(QStringLiteral("after"));
    QTest::qWait(20);
    QCOMPARE(labelPaints_, 0);  // Qt drops the repaint of a covered widget...
    shell::CrtFlicker::notifyChanged(text);
    QCOMPARE(labelPaints_, 1);  // ...so the flicker renders it

    // Input lifts the layer until the screen has been still for a while.
    QVERIFY(flicker->isCovering());
    QTest::mouseMove(text, QPoint(5, 5));
    QVERIFY(!flicker->isCovering());
    QVERIFY(widget.flickering());
    clock.advance(shell::CrtFlicker::kResumeAfterInputMs);
    QVERIFY(flicker->isCovering());
  }

  // The real menu in the theme: not blank, and a screenshot for the eye.
  void rendersTheMenu() {
    qApp->setStyleSheet(shell::theme::load());
    shell::SoundManager sound(std::make_unique<RecordingOutput>(&log), &gestures);
    shell::AppRoot root(store, session, sound, clock, &host);
    shell::ScreenFactories factories;
    factories.add(Screen::Menu, [&](QWidget* parent) {
      return std::make_unique<shell::MainMenuScreen>(root, clock, nullptr, parent);
    });
    shell::AppRootWidget widget(root, std::move(factories));
    widget.resize(1280, 800);
    widget.show();
    root.start();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    QCOMPARE(widget.currentScreenWidget()->objectName(), QString("MainMenuScreen"));

    const QImage shot = widget.grab().toImage();
    const QString path = qEnvironmentVariable("PELORIN_TEST_BINARY_DIR", ".") + "/approot-menu.png";
    QVERIFY(shot.save(path));
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 7)
      for (int x = 0; x < shot.width(); x += 7) colours.insert(shot.pixel(x, y));
    QVERIFY2(colours.size() > 20, qPrintable(QString::number(colours.size())));

    // Without robots the deck item sounds the click, then the warning, and stays.
    log.calls.clear();
    QPushButton* deckItem = nullptr;
    for (auto* b : widget.findChildren<QPushButton*>())
      if (b->accessibleName() == "BRONTAL CONTROL") deckItem = b;
    QVERIFY(deckItem);
    QTest::mouseClick(deckItem, Qt::LeftButton);
    QCOMPARE(log.calls.filter(":play"), (QStringList{"click.wav:play", "unhover.wav:play"}));
    QCOMPARE(root.screen(), Screen::Menu);
  }
};

QTEST_MAIN(TestAppRootWidget)
#include "test_approotwidget.moc"
