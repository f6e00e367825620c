// Every screen and its overlays at the window sizes operators use (1280x800, 1920x1080, and
// 2560x1600 at scale 2): the window keeps its size (no screen, not even live video, asks for more
// room than it has), and every visible label and button shows its whole text inside its own
// rectangle (or cuts it with "…" and carries the whole text as its tooltip) and lies inside the
// window and inside every widget around it, unless a scroll area holds it.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "city/citydata.h"
#include "city/citymapscreen.h"
#include "deck/deckscreen.h"
#include "deck/rosterpicker.h"
#include "deck/speakerdialog.h"
#include "deck/terminal/vostrelterminalmodel.h"
#include "deckrig.h"
#include "profiles/decklayout.h"
#include "settings/settingsscreen.h"
#include "settings/updatepanel.h"
#include "settingsfakes.h"
#include "shell/approot.h"
#include "shell/cuebutton.h"
#include "shell/elidinglabel.h"
#include "shell/mainmenuscreen.h"
#include "shell/soundmanager.h"
#include "shell/theme.h"
#include "shellfakes.h"
#include "store/sessionstore.h"
#include "workshop/partcard.h"
#include "workshop/partscatalogue.h"
#include "workshop/workshopgate.h"

using namespace pelorin;

namespace {

struct WindowSize {
  QSize logical;
  qreal ratio;
};

// The console's collaborators outside the screens: a signed-in operator with a roster.
struct Console {
  RecordingOutput::Log log;
  QObject gestures;
  store::SessionStore store;
  FakeSession session;
  core::ManualClock clock;
  FakeRootHost host;
  shell::SoundManager sound{std::make_unique<RecordingOutput>(&log), &gestures};
  shell::AppRoot root{store, session, sound, clock, &host};
  city::CityMapView cityView;
  workshop::PartsCatalogue catalogue = workshop::PartsCatalogue::standard();
  deckfake::DeckRig deck{QStringLiteral("BRT-1851")};

  Console() {
    account::BrontalRecord r = robot(QStringLiteral("BRT-1851"));
    r.name = QStringLiteral("Marlin of the Northern Survey Reach");
    r.availability = QStringLiteral("online");
    session.setRoster({r, robot(QStringLiteral("BRT-2040"))});
  }
};

// Which screen, in which state: builds it into `window` and brings it to that state.
using Scene = std::function<void(Console&, QWidget& window)>;

deck::DeckMediaState liveMedia() {
  deck::DeckMediaState s;
  s.available = true;
  s.video = true;
  s.robotAudio = true;
  s.speakerReady = true;
  s.profiles = {"544p25", "720p30"};
  // The longest status the session reports.
  s.status = QStringLiteral("Robot microphone muted — click MIC to enable");
  return s;
}

deck::DeckScreen* openDeck(Console& c, QWidget& window, bool media) {
  c.deck.withMedia = media;
  deck::DeckInputs in = c.deck.inputs();
  in.brontal.name = QStringLiteral("Marlin of the Northern Survey Reach");
  in.robots = {in.brontal};
  in.operatorName = QStringLiteral("Ada Quellor-Ostrander");
  c.deck.open(std::move(in));
  if (media)
    c.deck.link().fakeMedia()->videoView = [](QWidget* parent) {
      // A view as big as the stream it shows: it must not move anything.
      auto* view = new QWidget(parent);
      view->setMinimumSize(1280, 720);
      return view;
    };
  auto* screen = new deck::DeckScreen(std::move(c.deck.deck), &c.sound, &window);
  window.layout()->addWidget(screen);
  auto& link = *static_cast<deckfake::FakeDeckLink*>(screen->model().link());
  link.connectNow();
  link.setOnline(true);
  if (media) link.fakeMedia()->report(liveMedia());
  return screen;
}

// What of `w`'s rectangle (in the window) its ancestors let be seen, and whether a scroll area
// holds it (then being cut by the viewport is scrolling, not clipping).
QRect visibleInWindow(QWidget* w, bool* scrolled) {
  QRect r(w->mapTo(w->window(), QPoint(0, 0)), w->size());
  QRect seen = r;
  *scrolled = false;
  for (QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget()) {
    if (qobject_cast<QAbstractScrollArea*>(p->parentWidget()) &&
        qobject_cast<QAbstractScrollArea*>(p->parentWidget())->viewport() == p)
      *scrolled = true;
    seen &= QRect(p->mapTo(w->window(), QPoint(0, 0)), p->size());
  }
  return seen;
}

QString plainOf(const QLabel* l) {
  if (l->textFormat() == Qt::PlainText || (l->textFormat() == Qt::AutoText && !Qt::mightBeRichText(l->text())))
    return l->text();
  QTextDocument doc;
  doc.setHtml(l->text());
  return doc.toPlainText();
}

// Why the label's text does not fit, or empty.
QString labelFault(QLabel* l) {
  const QString text = plainOf(l);
  if (text.trimmed().isEmpty()) return {};
  const int m = l->margin();
  QRect box = l->contentsRect().adjusted(m, m, -m, -m);
  const int indent = l->indent() > 0 ? l->indent() : 0;
  box.setWidth(box.width() - indent);
  const QFontMetrics fm = l->fontMetrics();
  QRect need;
  if (l->wordWrap()) {
    need = fm.boundingRect(QRect(0, 0, box.width(), 100000), Qt::TextWordWrap | l->alignment(), text);
  } else {
    need = fm.boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft | Qt::AlignTop, text);
  }
  if (need.width() <= box.width() + 1 && need.height() <= box.height() + 1) return {};
  if (auto* e = dynamic_cast<shell::ElidingLabel*>(l);
      e && e->toolTip() == l->text() && need.height() <= box.height() + 1)
    return {};  // cut with "…", the whole text in the tooltip
  return QStringLiteral("needs %1x%2, has %3x%4")
      .arg(need.width())
      .arg(need.height())
      .arg(box.width())
      .arg(box.height());
}

QString buttonFault(QAbstractButton* b) {
  QString text = b->text();
  text.remove(QLatin1Char('&'));
  if (text.trimmed().isEmpty()) return {};
  const QFontMetrics fm = b->fontMetrics();
  QSize need = fm.boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft | Qt::AlignTop, text).size();
  if (auto* push = qobject_cast<QPushButton*>(b)) {
    // A push button's room for its text: its rectangle less the style's padding and border.
    if (!push->icon().isNull()) return {};
    QStyleOptionButton opt;
    opt.initFrom(push);
    opt.text = text;
    if (push->isFlat()) opt.features |= QStyleOptionButton::Flat;
    need = push->style()->sizeFromContents(QStyle::CT_PushButton, &opt, need, push);
  }
  if (need.width() <= b->width() + 1 && need.height() <= b->height() + 1) return {};
  if (b->toolTip() == b->text()) return {};  // a button that cuts its own text, the whole text in the tooltip
  return QStringLiteral("needs %1x%2, has %3x%4").arg(need.width()).arg(need.height()).arg(b->width()).arg(b->height());
}

QString nameOf(QWidget* w, const QString& text) {
  return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), text.left(60));
}

// Every fault of the shown labels and buttons of `window`.
QStringList faultsOf(QWidget& window) {
  QStringList faults;
  const QRect all = window.rect();
  auto check = [&](QWidget* w, const QString& text, const QString& fault) {
    if (!w->isVisibleTo(&window) || text.trimmed().isEmpty()) return;
    // A zero-size label outside any layout is a screen reader's live region: nothing is drawn.
    QLayout* around = w->parentWidget() ? w->parentWidget()->layout() : nullptr;
    if (w->size().isEmpty() && (!around || around->indexOf(w) < 0)) return;
    bool scrolled = false;
    const QRect seen = visibleInWindow(w, &scrolled);
    const QRect own(w->mapTo(&window, QPoint(0, 0)), w->size());
    if (!fault.isEmpty()) faults << nameOf(w, text) + QStringLiteral(": text cut, ") + fault;
    if (!scrolled && (!all.contains(own) || seen != own))
      faults << nameOf(w, text) + QStringLiteral(": at %1,%2 %3x%4, seen %5x%6")
                                      .arg(own.x())
                                      .arg(own.y())
                                      .arg(own.width())
                                      .arg(own.height())
                                      .arg(seen.width())
                                      .arg(seen.height());
  };
  for (QLabel* l : window.findChildren<QLabel*>()) {
    if (l->window() != &window) continue;
    if (!l->pixmap().isNull()) {
      // A picture is made for the screen's pixel ratio, or it is blurred when drawn.
      if (l->isVisibleTo(&window) && !l->hasScaledContents() &&
          !qFuzzyCompare(l->pixmap().devicePixelRatio(), window.devicePixelRatioF()))
        faults << QStringLiteral("%1 \"%2\": picture at pixel ratio %3")
                      .arg(QString::fromLatin1(l->metaObject()->className()), l->accessibleName())
                      .arg(l->pixmap().devicePixelRatio());
      continue;
    }
    check(l, l->text(), labelFault(l));
  }
  for (QAbstractButton* b : window.findChildren<QAbstractButton*>()) {
    if (b->window() != &window) continue;
    check(b, b->text(), buttonFault(b));
  }
  // Lists that float over the window (the roster picker's): inside it, every row's text shown
  // whole or cut with its tooltip.
  const QRect global(window.mapToGlobal(QPoint(0, 0)), window.size());
  for (QWidget* top : QApplication::topLevelWidgets()) {
    auto* list = qobject_cast<QListWidget*>(top);
    if (!list || !list->isVisible() || list->parentWidget() == nullptr || list->parentWidget()->window() != &window)
      continue;
    if (!global.contains(list->frameGeometry()))
      faults << QStringLiteral("list \"%1\" floats outside the window").arg(list->accessibleName());
    for (int i = 0; i < list->count(); ++i) {
      QListWidgetItem* item = list->item(i);
      const QRect room = list->visualItemRect(item).adjusted(list->iconSize().width() + 8, 0, 0, 0);
      const QSize need = list->fontMetrics().boundingRect(QRect(0, 0, 100000, 100000), 0, item->text()).size();
      if ((need.width() > room.width() || need.height() > room.height()) && item->toolTip() != item->text())
        faults << QStringLiteral("list row \"%1\": text cut, needs %2x%3, has %4x%5")
                      .arg(item->text().section('\n', 0, 0))
                      .arg(need.width())
                      .arg(need.height())
                      .arg(room.width())
                      .arg(room.height());
    }
  }
  // The workshop's cards draw their own description: all of it, or its cut with the tooltip.
  for (workshop::PartCard* card : window.findChildren<workshop::PartCard*>()) {
    const QString shown = card->shownDescription();
    const bool whole = shown.simplified() == card->accessibleDescription().section(QStringLiteral(" // "), 1, 1);
    if (!whole && (!shown.endsWith(QChar(0x2026)) || card->toolTip().isEmpty()))
      faults << QStringLiteral("part card \"%1\": description cut without … and tooltip").arg(card->accessibleName());
  }
  return faults;
}

QString screensConfig(const QString& dir) {
  // Two screens: one at scale 1 large enough for 1920x1080, one at scale 2 (sizes in logical pixels).
  const QString path = dir + QStringLiteral("/screens.json");
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return {};
  f.write(R"({"screens": [
    {"name": "plain", "x": 0, "y": 0, "width": 2560, "height": 1600, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
    {"name": "double", "x": 2560, "y": 0, "width": 2560, "height": 1600, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 2}
  ]})");
  return path;
}

QList<std::pair<const char*, Scene>> allScenes() {
  return {
      {"menu",
       [](Console& c, QWidget& w) { w.layout()->addWidget(new shell::MainMenuScreen(c.root, c.clock, nullptr, &w)); }},
      {"settings",
       [](Console& c, QWidget& w) {
         w.layout()->addWidget(new settings::SettingsScreen(
             c.root, c.store, nullptr,
             settings::SettingsSeams{std::make_unique<FakeRoster>(), std::make_unique<FakeMediaDevices>()}, &w));
       }},
      {"settings with an update offered",
       [](Console& c, QWidget& w) {
         auto* s = new settings::SettingsScreen(
             c.root, c.store, nullptr,
             settings::SettingsSeams{std::make_unique<FakeRoster>(), std::make_unique<FakeMediaDevices>()}, &w);
         w.layout()->addWidget(s);
         // Every part of the panel shown, with the long texts of an offer that waits for standby.
         settings::UpdatePanel* panel = s->findChild<settings::UpdatePanel*>();
         panel->statusLabel()->setText(QStringLiteral("Version 0.1.11 is available."));
         panel->standbyLabel()->setText(QStringLiteral(
             "Set all devices to STANDBY first (3 of 3 remaining): KESTREL, MARLIN OF THE NORTHERN SURVEY REACH, "
             "HERON."));
         for (QWidget* b :
              {static_cast<QWidget*>(panel->installButton()), static_cast<QWidget*>(panel->cancelButton())})
           b->show();
       }},
      {"workshop",
       [](Console& c, QWidget& w) {
         c.root.navigate(shell::Screen::Workshop);
         w.layout()->addWidget(new workshop::WorkshopGate(c.root, c.catalogue, &w));
       }},
      {"workshop notice",
       [](Console& c, QWidget& w) {
         c.session.setRoster({robot(QStringLiteral("BRT-2040"))});
         c.root.navigate(shell::Screen::Workshop);
         w.layout()->addWidget(new workshop::WorkshopGate(c.root, c.catalogue, &w));
       }},
      {"map with details",
       [](Console& c, QWidget& w) {
         c.root.navigate(shell::Screen::CityMap);
         w.layout()->addWidget(new city::CityMapScreen(c.root, c.cityView, &w));
       }},
      {"map with search results",
       [](Console& c, QWidget& w) {
         c.root.navigate(shell::Screen::CityMap);
         auto* map = new city::CityMapScreen(c.root, c.cityView, &w);
         w.layout()->addWidget(map);
         QTest::keyClicks(map->searchField(), QStringLiteral("forum"));
       }},
      {"deck", [](Console& c, QWidget& w) { openDeck(c, w, false); }},
      {"deck with roster picker",
       [](Console& c, QWidget& w) {
         deck::DeckScreen* s = openDeck(c, w, true);
         QTimer::singleShot(0, s, [s] { s->model().picker().toggle(); });  // once the window stands
       }},
      {"deck with live video", [](Console& c, QWidget& w) { openDeck(c, w, true); }},
      {"deck in standby",
       [](Console& c, QWidget& w) {
         deck::DeckScreen* s = openDeck(c, w, true);
         s->model().toggleStandby();
       }},
      {"deck with setup editor",
       [](Console& c, QWidget& w) {
         deck::DeckScreen* s = openDeck(c, w, true);
         s->model().openSetup();
       }},
      {"deck with speaker dialog",
       [](Console& c, QWidget& w) {
         deck::DeckScreen* s = openDeck(c, w, true);
         s->model().openSoundDialog();
       }},
      {"deck with key list",
       [](Console& c, QWidget& w) {
         deck::DeckScreen* s = openDeck(c, w, true);
         profiles::DeckLayout layout = s->model().controls().layout();
         for (const char* k : {"Q", "E", "R", "T", "Y", "U"})
           layout.shortcuts.append(profiles::DeckShortcut{
               k, k, "beacon", {}, profiles::ShortcutBehavior::Hold, "Beacon and the long name of its profile"});
         s->model().setLayout(layout);
         s->model().openKeyList();
       }},
      {"deck with comms terminal",
       [](Console& c, QWidget& w) {
         deck::DeckScreen* s = openDeck(c, w, true);
         s->terminal().onChatIncoming({{"request_id", "rq-1"}, {"sender_device_id", "dev-9"}, {"kind", "chat"}});
       }},
  };
}

double contrastOf(QRgb a, QRgb b) {
  auto lum = [](QRgb p) {
    auto lin = [](int c) {
      const double v = c / 255.0;
      return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(qRed(p)) + 0.7152 * lin(qGreen(p)) + 0.0722 * lin(qBlue(p));
  };
  const double la = lum(a), lb = lum(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QScreen* screenOf(qreal ratio) {
  for (QScreen* s : QGuiApplication::screens())
    if (qFuzzyCompare(s->devicePixelRatio(), ratio)) return s;
  return nullptr;
}

}  // namespace

class TestScreenFit : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    qApp->setStyleSheet(shell::theme::load());
    QVERIFY(screenOf(1.0));
    QVERIFY(screenOf(2.0));
  }

  void everyTextFitsItsPlace_data() {
    QTest::addColumn<WindowSize>("size");
    QTest::addColumn<Scene>("scene");
    const QList<std::pair<const char*, Scene>> scenes = allScenes();
    const QList<std::pair<const char*, WindowSize>> sizes{
        {"1280x800", {{1280, 800}, 1.0}}, {"1920x1080", {{1920, 1080}, 1.0}}, {"2560x1600@2x", {{1280, 800}, 2.0}}};
    for (const auto& [sizeName, size] : sizes)
      for (const auto& [sceneName, scene] : scenes) QTest::addRow("%s %s", sceneName, sizeName) << size << scene;
  }

  void everyTextFitsItsPlace() {
    QFETCH(WindowSize, size);
    QFETCH(Scene, scene);
    Console console;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    QScreen* screen = screenOf(size.ratio);
    window.setGeometry(QRect(screen->geometry().topLeft(), size.logical));
    window.winId();
    window.windowHandle()->setScreen(screen);
    scene(console, window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    QCOMPARE(window.devicePixelRatioF(), size.ratio);
    // Nothing asks for more room than the window has: it keeps its size.
    QVERIFY2(layout->minimumSize().width() <= size.logical.width() &&
                 layout->minimumSize().height() <= size.logical.height(),
             qPrintable(QStringLiteral("the screen needs at least %1x%2")
                            .arg(layout->minimumSize().width())
                            .arg(layout->minimumSize().height())));
    QCOMPARE(window.size(), size.logical);
    // A paint: labels that cut their text take their tooltips. PELORIN_SCREENFIT_SHOTS=dir keeps it.
    const QPixmap shot = window.grab();
    if (const QString dir = qEnvironmentVariable("PELORIN_SCREENFIT_SHOTS"); !dir.isEmpty())
      shot.save(dir + QLatin1Char('/') + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') + ".png");
    if (QByteArray(QTest::currentDataTag()).contains("roster picker")) {
      const QWidgetList tops = QApplication::topLevelWidgets();
      QVERIFY(std::any_of(tops.begin(), tops.end(),
                          [](QWidget* t) { return qobject_cast<QListWidget*>(t) && t->isVisible(); }));
    }
    const QStringList faults = faultsOf(window);
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("\n  ") + faults.join(QStringLiteral("\n  "))));
  }

  // The keyboard's place shows: every button that takes Tab focus, focused, draws a ring (pixels
  // around or on its edge that change by at least 3:1 against the same pixels unfocused) at least
  // as long as its outline.
  void focusShows_data() {
    QTest::addColumn<Scene>("scene");
    for (const auto& [name, scene] : allScenes()) QTest::newRow(name) << scene;
  }
  void focusShows() {
    QFETCH(Scene, scene);
    Console console;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    window.setGeometry(QRect(screenOf(1.0)->geometry().topLeft(), QSize(1280, 800)));
    scene(console, window);
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCoreApplication::processEvents();
    QStringList faults;
    for (QAbstractButton* b : window.findChildren<QAbstractButton*>()) {
      if (b->window() != &window || !b->isVisibleTo(&window) || !b->isEnabled() || !(b->focusPolicy() & Qt::TabFocus))
        continue;
      bool scrolled = false;
      const QRect box = QRect(b->mapTo(&window, QPoint(0, 0)), b->size()).adjusted(-3, -3, 3, 3) & window.rect();
      if (visibleInWindow(b, &scrolled) != QRect(b->mapTo(&window, QPoint(0, 0)), b->size()))
        continue;  // scrolled away
      QWidget* atCentre = window.childAt(b->mapTo(&window, b->rect().center()));
      if (atCentre != b && !b->isAncestorOf(atCentre)) continue;  // under an overlay
      window.setFocus(Qt::OtherFocusReason);
      QCoreApplication::processEvents();
      const QImage before = window.grab(box).toImage().convertToFormat(QImage::Format_RGB32);
      b->setFocus(Qt::TabFocusReason);
      QCoreApplication::processEvents();
      if (!b->hasFocus()) continue;  // a button that hands its focus on (a group's member)
      const QImage after = window.grab(box).toImage().convertToFormat(QImage::Format_RGB32);
      int ring = 0;
      for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) ring += contrastOf(before.pixel(x, y), after.pixel(x, y)) >= 3.0;
      if (ring < b->width() + b->height())
        faults << QStringLiteral("%1 \"%2\" (%3): focus changes %4 pixels by 3:1")
                      .arg(QString::fromLatin1(b->metaObject()->className()), b->text().left(40),
                           b->accessibleName().left(40))
                      .arg(ring);
    }
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("\n  ") + faults.join(QStringLiteral("\n  "))));
  }
};

Q_DECLARE_METATYPE(WindowSize)
Q_DECLARE_METATYPE(Scene)

int main(int argc, char** argv) {
  QTemporaryDir dir;
  qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screensConfig(dir.path())).toUtf8());
  qunsetenv("QT_SCALE_FACTOR");
  QApplication app(argc, argv);
  TestScreenFit test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_screenfit.moc"
