// Figures of the comms terminal, each beside a reference measured in the same run:
//   menu     a huge cloud menu (5000 rows and a submenu of 2000 long INFO rows, as the fleet
//            simulator's "huge" preset): validation (parseVostrelMenu) beside the JSON parse the
//            link already does for the same message (QJsonDocument::fromJson + toVariant).
//   paint    the terminal widget on that menu (the cursor on the last row), beside the same
//            widget on a menu of 20 rows (as many as it shows): only the visible rows cost.
//   pattern  a catastrophic device pattern (^(a+)+$) tried on 64 KB of "a…a!", beside a plain
//            QString::contains over the same subject.
//   qr       the largest level-M QR code (2331 bytes) encoded, beside building its picture.
//
//   bench_terminal [rounds=5]
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "core/clock.h"
#include "core/decklog.h"
#include "deck/terminal/inputpattern.h"
#include "deck/terminal/qrgridwidget.h"
#include "deck/terminal/qrmatrix.h"
#include "deck/terminal/terminallink.h"
#include "deck/terminal/vostrelmenu.h"
#include "deck/terminal/vostrelterminalmodel.h"
#include "deck/terminal/vostrelterminalwidget.h"

using namespace pelorin;
using namespace pelorin::terminal;

namespace {

struct QuietLink final : TerminalLink {
  bool isConnected() const override { return true; }
  bool sendBleScan() override { return true; }
  bool sendMenuGet(const QString&) override { return true; }
  bool sendExec(const QString&, const QString&, const QVariant&) override { return true; }
  bool sendPaymentInit(const QString&, const QString&) override { return true; }
  bool sendPaymentClaim(const QString&, const QString&) override { return true; }
  bool sendChatRequest(const QString&, const QString&) override { return true; }
  bool sendChatResponse(const QString&, bool) override { return true; }
};

QByteArray menuMessage(int rows, bool submenu) {
  QJsonArray items;
  for (int i = 0; i < rows; ++i)
    items.append(QJsonObject{{"id", QString("item-%1").arg(i)},
                             {"label", QString("<b>ITEM %1</b>").arg(i)},
                             {"rowLabel", "EXECUTION"},
                             {"interaction", QJsonObject{{"kind", "action"}}}});
  QJsonArray sub;
  QStringList details;
  for (int k = 0; k < 20; ++k) details << QString("LINE %1").arg(k);
  for (int i = 0; i < 2000; ++i)
    sub.append(QJsonObject{{"id", QString("sub-%1").arg(i)},
                           {"label", QString("SUB %1 ").arg(i) + QString(300, 'W')},
                           {"rowLabel", "INFO"},
                           {"details", details.join('\n')}});
  if (submenu) items.append(QJsonObject{{"id", "big-sub"}, {"label", "BIG SUBMENU"}, {"children", sub}});
  const QJsonObject menu{{"protocolVersion", 1},
                         {"menuVersion", "1"},
                         {"device", QJsonObject{{"id", "dev-1"}, {"name", "KIOSK"}}},
                         {"items", items}};
  return QJsonDocument(QJsonObject{{"target_id", "dev-1"}, {"menu", menu}}).toJson(QJsonDocument::Compact);
}

// Median milliseconds of `rounds` runs of `work` (each run `inner` times, reported per run).
double median(int rounds, int inner, const std::function<void()>& work) {
  std::vector<double> ms;
  for (int r = 0; r < rounds; ++r) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < inner; ++i) work();
    ms.push_back(double(t.nsecsElapsed()) / 1e6 / inner);
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

void report(const char* name, double value, const char* reference, double ref) {
  std::printf("%-8s %10.3f ms   %-34s %10.3f ms   ratio %6.2f\n", name, value, reference, ref, value / ref);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

  const QByteArray text = menuMessage(5000, true);
  QVariantMap message;
  const double parse = median(rounds, 1, [&] { message = QJsonDocument::fromJson(text).object().toVariantMap(); });
  const double validate = median(rounds, 1, [&] {
    if (!parseVostrelMenu(message.value("menu"), "dev-1")) std::abort();
  });
  std::printf("menu message: %lld bytes\n", qlonglong(text.size()));
  report("menu", validate, "JSON parse of the same message", parse);

  core::ManualClock clock;
  core::DeckLog log(clock);
  QuietLink link;
  VostrelTerminalModel model(link, clock, log);
  VostrelTerminalWidget widget(model, clock);
  widget.resize(320, 420);
  model.setControlsEnabled(true);
  model.scan();
  model.onBleRoster({QVariantMap{{"id", "dev-1"}}});
  TerminalKeyPress enter;
  enter.key = TerminalKey::Enter;
  model.keyPress(enter);
  TerminalKeyPress up;
  up.key = TerminalKey::Up;
  QPixmap target(widget.size());
  model.onMenu(QJsonDocument::fromJson(menuMessage(20, false)).object().toVariantMap());
  model.keyPress(up);  // the cursor on the last row
  const double small = median(rounds, 50, [&] { widget.render(&target); });
  model.onMenu(message);
  model.keyPress(up);
  const double huge = median(rounds, 50, [&] { widget.render(&target); });
  report("paint", huge, "the same widget, a 20-row menu", small);

  const QString subject = QString(64 * 1024, 'a') + '!';
  const InputPattern pattern(QStringLiteral("^(a+)+$"));
  const double re2 = median(rounds, 20, [&] {
    if (pattern.matches(subject)) std::abort();
  });
  const double scan = median(rounds, 20, [&] {
    if (!subject.contains(QLatin1Char('!'))) std::abort();
  });
  report("pattern", re2, "QString::contains on the subject", scan);

  const QString payload(2331, '~');
  const double encode = median(rounds, 5, [&] {
    if (!encodeQr(payload)) std::abort();
  });
  QrGridWidget grid;
  const double picture = median(rounds, 5, [&] {
    grid.setPayload(QString());
    grid.setPayload(payload);
  });
  report("qr", encode, "encode and build the picture", picture);
  return 0;
}
