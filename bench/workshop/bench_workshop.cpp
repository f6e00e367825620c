// Paint cost of the workshop screen at 1920 x 1080 on the raster engine (offscreen platform):
//   first frame  building the gate for the configured robot, laying it out and painting it whole;
//   category     one press of a category key until the changed region is painted, once the screen
//                has decoded the other categories' pictures in its idle ticks (its first second);
//   1st showing  the same for each category's first showing before that warm-up;
//   card         one press of a part card (select, then deselect) until painted.
// Each is measured for the product's screen (pictures decoded and scaled once) and, in the same
// run, for the same screen decoding and scaling every picture on every paint.
//
//   bench_workshop [rounds=30]
//   bench_workshop --screenshot out.png [--size 1920x1080] [--view order|picture|gallery|leave|notice]
#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "core/clock.h"
#include "shell/approot.h"
#include "shell/soundmanager.h"
#include "shell/theme.h"
#include "shellfakes.h"
#include "store/sessionstore.h"
#include "workshop/picturecache.h"
#include "workshop/workshopgate.h"
#include "workshop/workshopmodel.h"
#include "workshop/workshopscreen.h"

using namespace pelorin;

namespace {

struct Console {
  explicit Console(const QString& id = QStringLiteral("BRT-1851"))
      : sound(std::make_unique<RecordingOutput>(&log), &gestures), root(store, session, sound, clock, &host) {
    account::BrontalRecord r = robot(id);
    r.name = "MERIDAN SERVICE UNIT";
    r.availability = "online";
    session.setRoster({r});
    root.navigate(shell::Screen::Workshop);
  }
  RecordingOutput::Log log;
  QObject gestures;
  store::SessionStore store;
  FakeSession session;
  core::ManualClock clock;
  FakeRootHost host;
  shell::SoundManager sound;
  shell::AppRoot root;
};

// Delivers posted events (layout requests, then the window's update request, which paints the
// dirty region) until none are left.
void settle() {
  for (int i = 0; i < 4; ++i) QCoreApplication::sendPostedEvents();
}

// The UI thread's own CPU time: other processes on a shared machine do not count against it.
qint64 threadNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Times one step in thread CPU time and in wall time.
class Stopwatch {
 public:
  Stopwatch() : cpu_(threadNs()) { wall_.start(); }
  double cpuMs() const { return (threadNs() - cpu_) / 1e6; }
  double wallMs() const { return wall_.nsecsElapsed() / 1e6; }

 private:
  qint64 cpu_;
  QElapsedTimer wall_;
};

struct Figures {
  QList<double> samples;
  void add(double v) { samples << v; }
  double median() const {
    auto s = samples;
    std::sort(s.begin(), s.end());
    return s.isEmpty() ? 0 : s.at(s.size() / 2);
  }
  double p90() const {
    auto s = samples;
    std::sort(s.begin(), s.end());
    return s.isEmpty() ? 0 : s.at(std::min<qsizetype>(s.size() - 1, s.size() * 9 / 10));
  }
};

struct Measure {
  Figures cpu, wall;
  void add(const Stopwatch& w) {
    cpu.add(w.cpuMs());
    wall.add(w.wallMs());
  }
};

struct Run {
  Measure firstFrame, firstShowing, category, card;
  int decodes = 0;
};

Run measure(Console& console, QWidget& window, bool keepPictures, int rounds) {
  Run run;
  for (int r = 0; r < std::max(3, rounds / 5); ++r) {
    Stopwatch t;
    auto* gate = new workshop::WorkshopGate(console.root, workshop::PartsCatalogue::standard(), &window, keepPictures);
    window.layout()->addWidget(gate);
    gate->show();
    settle();
    window.repaint();
    run.firstFrame.add(t);
    delete gate;
    settle();
  }

  auto* gate = new workshop::WorkshopGate(console.root, workshop::PartsCatalogue::standard(), &window, keepPictures);
  window.layout()->addWidget(gate);
  gate->show();
  settle();
  window.repaint();
  workshop::WorkshopModel& model = gate->screen()->model();
  const auto& categories = model.catalogue().categories();
  for (int r = 1; r < categories.size(); ++r) {
    Stopwatch t;
    model.pressCategory(categories.at(r).id);
    settle();
    run.firstShowing.add(t);
  }
  // The screen's idle ticks decode the remaining pictures.
  console.clock.advance(5000);
  for (int r = 0; r < rounds; ++r) {
    const QString next = categories.at((r + 1) % categories.size()).id;
    Stopwatch t;
    model.pressCategory(next);
    settle();
    run.category.add(t);
  }
  model.pressCategory(QStringLiteral("antenna"));
  settle();
  for (int r = 0; r < rounds; ++r) {
    Stopwatch t;
    model.pressPart(QStringLiteral("antenna-helical-12"));  // selects, then deselects
    settle();
    run.card.add(t);
  }
  run.decodes = gate->pictures().decodes();
  delete gate;
  settle();
  return run;
}

int screenshot(const QString& path, QSize size, const QString& view) {
  Console console(view == QLatin1String("notice") ? QStringLiteral("BRT-2040") : QStringLiteral("BRT-1851"));
  workshop::WorkshopGate gate(console.root);
  gate.resize(size);
  gate.show();
  if (!QTest::qWaitForWindowExposed(&gate)) return 1;
  if (gate.screen()) {
    workshop::WorkshopModel& model = gate.screen()->model();
    model.pressPart(QStringLiteral("shell-graphite"));
    model.pressPart(QStringLiteral("battery-12"));
    model.pressPart(QStringLiteral("antenna-dual-8"));
    model.pressCategory(QStringLiteral("camera"));
    model.pressPart(QStringLiteral("camera-wide"));
    if (view == QLatin1String("picture")) model.openPicture(QStringLiteral("camera-night"));
    if (view == QLatin1String("gallery")) model.openGallery(true);
    if (view == QLatin1String("leave")) model.requestLeave();
  }
  settle();
  const QImage shot = gate.grab().toImage();
  if (!shot.save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return 1;
  }
  std::printf("%s: %dx%d\n", qPrintable(path), shot.width(), shot.height());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  app.setStyleSheet(shell::theme::load());
  const QStringList args = app.arguments();

  if (args.size() >= 3 && args.at(1) == QLatin1String("--screenshot")) {
    QSize size(1920, 1080);
    const int at = int(args.indexOf(QStringLiteral("--size")));
    if (at > 0 && at + 1 < args.size()) {
      const QStringList wh = args.at(at + 1).split(QLatin1Char('x'));
      if (wh.size() == 2) size = QSize(wh.at(0).toInt(), wh.at(1).toInt());
    }
    const int viewAt = int(args.indexOf(QStringLiteral("--view")));
    const QString view = viewAt > 0 && viewAt + 1 < args.size() ? args.at(viewAt + 1) : QStringLiteral("order");
    return screenshot(args.at(2), size, view);
  }

  const int rounds = args.size() > 1 ? std::max(5, args.at(1).toInt()) : 30;
  Console console;
  QWidget window;
  new QVBoxLayout(&window);
  window.layout()->setContentsMargins(0, 0, 0, 0);
  window.resize(1920, 1080);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;

  measure(console, window, true, 5);  // warm-up: fonts, style, glyph caches
  const Run kept = measure(console, window, true, rounds);
  const Run every = measure(console, window, false, rounds);

  std::printf("workshop screen, 1920x1080, %d rounds; UI thread CPU time, median / p90 (wall median), ms\n", rounds);
  std::printf("%-12s %28s %28s %7s %5s\n", "", "decoded once", "decoded on every paint", "ratio", "goal");
  auto row = [](const char* name, const Measure& a, const Measure& b, double goal) {
    const QString target = goal > 0 ? QString::number(goal) : QStringLiteral("-");
    std::printf("%-12s %8.2f / %6.2f (%7.2f) %8.2f / %6.2f (%7.2f) %6.1fx %5s %s\n", name, a.cpu.median(), a.cpu.p90(),
                a.wall.median(), b.cpu.median(), b.cpu.p90(), b.wall.median(),
                a.cpu.median() > 0 ? b.cpu.median() / a.cpu.median() : 0.0, qPrintable(target),
                goal <= 0 ? "" : (a.cpu.median() <= goal ? "met" : "MISSED"));
  };
  row("first frame", kept.firstFrame, every.firstFrame, 150);
  row("category", kept.category, every.category, 16);
  row("1st showing", kept.firstShowing, every.firstShowing, 0);
  row("card press", kept.card, every.card, 16);
  std::printf("pictures decoded: %d decoded once, %d decoded on every paint\n", kept.decodes, every.decodes);
  return 0;
}
