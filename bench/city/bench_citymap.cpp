// City map figures: stage paint per zoom, scripted drags, search keystrokes and opening the map,
// each beside its goal and beside a reference measured in the same run (the plain, uncached
// QPainter drawing of the same content; the main menu opened the same way).
//
//   bench_citymap [--frames N] [--opens N]
//   bench_citymap --screenshot FILE [--size WxH] [--zoom Z]
//
// Times are wall clock and, in brackets, the UI thread's own CPU time: on a shared machine the
// wall clock also counts waiting for a core.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "account/sessionapi.h"
#include "city/citydata.h"
#include "city/citymapmodel.h"
#include "city/citymapscreen.h"
#include "city/citymapstage.h"
#include "city/sitepainter.h"
#include "core/clock.h"
#include "shell/approot.h"
#include "shell/mainmenuscreen.h"
#include "shell/soundmanager.h"
#include "shell/theme.h"
#include "store/sessionstore.h"

using namespace pelorin;

namespace {

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Series {
  std::vector<double> wall, cpu;

  void time(const std::function<void()>& work) {
    QElapsedTimer t;
    const double c0 = threadCpuMs();
    t.start();
    work();
    wall.push_back(t.nsecsElapsed() / 1e6);
    cpu.push_back(threadCpuMs() - c0);
  }
};

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(std::max(1.0, std::ceil(q * double(v.size())))) - 1)];
}

QString figures(const Series& s) {
  return QString::asprintf("p50 %6.2f p95 %6.2f max %6.2f  [cpu p50 %5.2f p95 %5.2f]", percentile(s.wall, 0.5),
                           percentile(s.wall, 0.95), percentile(s.wall, 1), percentile(s.cpu, 0.5),
                           percentile(s.cpu, 0.95));
}

void row(const QString& what, const Series& s, const char* goal, const Series* plain = nullptr) {
  QString line = QString::asprintf("%-30s %s ms  goal %s", qPrintable(what), qPrintable(figures(s)), goal);
  if (plain) {
    line += QString::asprintf("   | plain p50 %6.2f p95 %6.2f [cpu p50 %5.2f]  x%.1f at p50",
                              percentile(plain->wall, 0.5), percentile(plain->wall, 0.95), percentile(plain->cpu, 0.5),
                              percentile(plain->wall, 0.5) / std::max(0.001, percentile(s.wall, 0.5)));
  }
  std::printf("%s\n", qPrintable(line));
}

// Everything the screen needs from the shell, silent.
struct Shell {
  QObject gestures;
  store::SessionStore store;
  account::SignedOutSession session;
  core::ManualClock clock;
  shell::SoundManager sound{nullptr, &gestures};
  shell::AppRoot root{store, session, sound, clock, nullptr};
};

// The same content as the stage, drawn plainly for a frame: no tiles, no culling, the grid as
// antialiased lines.
void plainFrame(const city::CityMapStage& stage, QImage& target) {
  QPainter p(&target);
  p.fillRect(target.rect(), QColor(0x0d, 0x10, 0x0c));
  const city::MapProjection m = stage.projection();
  city::StaticStyle style;
  style.roads = stage.model().layers().roads;
  if (const auto* d = stage.model().shownDistrict()) style.shownDistrictId = d->id;
  const city::PaintOptions plain{false, true};
  p.setClipRect(stage.drawingRect());
  city::SitePainter::paintStatic(p, m, style, stage.drawingRect(), plain);
  city::SitePainter::paintDynamic(p, m, stage.model(), false, stage.drawingRect(), plain);
}

// Counts the paints a widget really receives, so a figure cannot come from skipped frames.
class PaintCounter : public QObject {
 public:
  int count = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
};

// Delivers the repaints the widgets asked for, as the event loop would on its next pass.
void deliverPaints(QWidget* window) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
}

void mouse(QWidget* to, QEvent::Type type, const QPointF& at, Qt::MouseButtons buttons) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, at, to->mapToGlobal(at), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(to, &event);
}

int screenshot(const QString& file, QSize size, double zoom) {
  Shell shell;
  city::CityMapView view;
  city::CityMapScreen screen(shell.root, view);
  screen.model().selectSector(QStringLiteral("custodia-command"), false);
  screen.model().toggleRoute();
  if (zoom > 1) screen.model().setView(zoom, QPointF(92, 210));
  screen.resize(size);
  screen.show();
  // Let the site picture arrive from its worker thread.
  QElapsedTimer wait;
  wait.start();
  while (wait.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  const bool ok = screen.grab().save(file);
  std::printf("%s %s (%dx%d)\n", ok ? "saved" : "could not save", qPrintable(file), size.width(), size.height());
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_REDUCED_MOTION", "1");  // the main menu's check would otherwise ask gsettings
  QApplication app(argc, argv);
  app.setStyleSheet(shell::theme::load());

  int frames = 200;
  int opens = 12;
  QString shot;
  QSize shotSize(1920, 1080);
  double shotZoom = 1;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == QLatin1String("--frames")) frames = std::max(20, args[i + 1].toInt());
    if (args[i] == QLatin1String("--opens")) opens = std::max(3, args[i + 1].toInt());
    if (args[i] == QLatin1String("--screenshot")) shot = args[i + 1];
    if (args[i] == QLatin1String("--zoom")) shotZoom = args[i + 1].toDouble();
    if (args[i] == QLatin1String("--size")) {
      const QStringList wh = args[i + 1].split(QLatin1Char('x'));
      if (wh.size() == 2) shotSize = QSize(wh[0].toInt(), wh[1].toInt());
    }
  }
  if (!shot.isEmpty()) return screenshot(shot, shotSize, shotZoom);

  Shell shell;
  city::CityMapView view;
  std::printf(
      "City map benchmark (window 1920x1080, offscreen raster). Goals from the issue; 'plain' is the same\n"
      "content drawn uncached every frame (no tiles, no culling, grid as antialiased lines), same run.\n\n");

  // ---- opening the map (and the main menu) into a window that is already up --------------------
  {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    host.resize(1920, 1080);
    host.show();
    if (!QTest::qWaitForWindowExposed(&host)) return 1;
    deliverPaints(&host);
    Series open, menu;
    double first = 0, firstCpu = 0;
    for (int i = 0; i < opens; ++i) {
      open.time([&] {
        auto* screen = new city::CityMapScreen(shell.root, view, &host);
        layout->addWidget(screen);
        screen->show();
        deliverPaints(&host);  // the layout pass and the first paint
        delete screen;
      });
      if (i == 0) {
        first = open.wall.back();
        firstCpu = open.cpu.back();
        open.wall.clear();
        open.cpu.clear();
      }
      menu.time([&] {
        auto* screen = new shell::MainMenuScreen(shell.root, shell.clock, nullptr, &host);
        layout->addWidget(screen);
        screen->show();
        deliverPaints(&host);  // the layout pass and the first paint
        delete screen;
      });
    }
    std::printf("Map open (construct, show, lay out, first paint; into a window that is already up)\n");
    std::printf("%-30s %8.1f ms  [cpu %.1f]  goal <= 150\n", "first open in the run", first, firstCpu);
    row(QStringLiteral("later opens"), open, "<= 150");
    row(QStringLiteral("main menu, opened the same way"), menu, "(reference)");
  }

  city::CityMapScreen screen(shell.root, view);
  screen.resize(1920, 1080);
  screen.show();
  if (!QTest::qWaitForWindowExposed(&screen)) return 1;
  deliverPaints(&screen);
  city::CityMapStage& stage = *screen.stage();
  PaintCounter painted;
  stage.installEventFilter(&painted);
  city::CityMapModel& model = screen.model();
  QImage plainTarget(stage.size(), QImage::Format_ARGB32_Premultiplied);
  std::printf("\nStage %dx%d, drawing %.0fx%.0f; %d frames per row.\n", stage.width(), stage.height(),
              stage.drawingRect().width(), stage.drawingRect().height(), frames);

  // ---- stage paint per zoom, all layers on -----------------------------------------------------
  std::printf("Stage paint, all layers on: each frame the hover moves to the next structure and the stage repaints\n");
  const QPointF centre(100, 205);
  QList<QString> ids;
  for (const auto& s : city::citySectors()) ids << s.id;
  for (double zoom : {1.0, 2.0, 4.0, 8.0, 14.0}) {
    Series change, frame, plain;
    change.time([&] {
      model.setView(zoom, centre);
      deliverPaints(&screen);
    });
    painted.count = 0;
    for (int i = 0; i < frames; ++i) {
      frame.time([&] {
        model.setHovered(ids[i % ids.size()]);
        deliverPaints(&screen);
      });
      plain.time([&] { plainFrame(stage, plainTarget); });
    }
    if (painted.count < frames) std::printf("!! only %d of %d frames painted\n", painted.count, frames);
    row(QString::asprintf("zoom %-4g (zoom change %.0f [%.0f])", zoom, change.wall.front(), change.cpu.front()), frame,
        "p95 <= 8", &plain);
  }
  model.setHovered(QString());

  // ---- scripted drags ------------------------------------------------------------------------
  std::printf("\nScripted drags: press, %d moves of 5 to 7 px (each a repaint; new tiles drawn on the way)\n", frames);
  for (double zoom : {2.0, 4.0, 8.0, 14.0}) {
    model.setView(zoom, QPointF(60, 120));
    deliverPaints(&screen);
    Series moves, plain;
    const QPointF start = stage.drawingRect().center();
    mouse(&stage, QEvent::MouseButtonPress, start, Qt::LeftButton);
    QPointF at = start;
    painted.count = 0;
    for (int i = 0; i < frames; ++i) {
      // South-east for a while, then back north-west, then east: the centre keeps moving.
      const QPointF step = i < frames / 3 ? QPointF(-5, -4) : i < 2 * frames / 3 ? QPointF(5, 5) : QPointF(-6, 1);
      at += step;
      moves.time([&] {
        mouse(&stage, QEvent::MouseMove, at, Qt::LeftButton);
        deliverPaints(&screen);
      });
      plain.time([&] { plainFrame(stage, plainTarget); });
    }
    mouse(&stage, QEvent::MouseButtonRelease, at, Qt::NoButton);
    row(QString::asprintf("drag at zoom %g", zoom), moves, "p95 <= 8", &plain);
  }

  // ---- search ----------------------------------------------------------------------------------
  QLineEdit* field = screen.searchField();
  field->setFocus();
  Series keys;
  const QString typed = QStringLiteral("via insularis 18");
  for (int round = 0; round < 20; ++round) {
    model.setSearchText(QString());
    deliverPaints(&screen);
    for (const QChar c : typed) {
      keys.time([&] {
        QTest::keyClick(field, c.toLatin1());
        deliverPaints(&screen);
      });
    }
  }
  Series lookups;
  for (int round = 0; round < 200; ++round) {
    for (qsizetype n = 1; n <= typed.size(); ++n) lookups.time([&] { model.setSearchText(typed.left(n)); });
  }
  std::printf("\n");
  row(QStringLiteral("search keystroke, with repaint"), keys, "<= 1");
  row(QStringLiteral("search, list updated, unpainted"), lookups, "<= 1");
  return 0;
}
