// The announcer's pace and coalescing on virtual time: what a screen reader is told, and when.
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "core/clock.h"
#include "shell/announcer.h"

using pelorin::core::ManualClock;
using pelorin::shell::Announcer;

namespace {

// One step of a script: at `atMs` (virtual, from the start) `source` announces `text`; a text
// starting with "!" is a safety announcement.
struct Step {
  qint64 atMs;
  QString source;
  QString text;
};

}  // namespace

// Lets a whole script travel as one data column; it has to come before the first
// addColumn<QList<Step>>.
Q_DECLARE_METATYPE(QList<Step>)

class TestAnnouncer : public QObject {
  Q_OBJECT
 private slots:
  void pace_data();
  void pace();
  void foundThroughTheWindow();
};

void TestAnnouncer::pace_data() {
  QTest::addColumn<QList<Step>>("script");
  QTest::addColumn<QStringList>("heard");  // "{ms} {text}" in the order said
  const int gap = Announcer::kGapMs;
  QTest::newRow("the first goes out at once, the next after the gap")
      << QList<Step>{{0, "a", "ONE"}, {10, "b", "TWO"}} << QStringList{"0 ONE", QString::number(gap) + " TWO"};
  // TARGET OFFLINE takes the place of nothing said yet and is itself replaced at 200 ms, so when
  // the gap ends just the newest text is left.
  QTest::newRow("newest wins for one source while it waits")
      << QList<Step>{{0, "s", "LINKING"}, {100, "s", "TARGET OFFLINE"}, {200, "s", "ROBOT ONLINE"}}
      << QStringList{"0 LINKING", QString::number(gap) + " ROBOT ONLINE"};
  // NEW takes over the place OLD got at 10 ms, ahead of OTHER from 20 ms, although NEW itself came
  // last.
  QTest::newRow("a replaced status keeps its place")
      << QList<Step>{{0, "x", "FIRST"}, {10, "s", "OLD"}, {20, "t", "OTHER"}, {30, "s", "NEW"}}
      << QStringList{"0 FIRST", QString::number(gap) + " NEW", QString::number(2 * gap) + " OTHER"};
  // At 200 ms the waiting LINKING is replaced by the text already heard, so nothing is left to say
  // when the gap ends.
  QTest::newRow("back to what was last heard: nothing said")
      << QList<Step>{{0, "s", "ROBOT ONLINE"}, {100, "s", "LINKING"}, {200, "s", "ROBOT ONLINE"}}
      << QStringList{"0 ROBOT ONLINE"};
  QTest::newRow("the same status again is not repeated")
      << QList<Step>{{0, "s", "ROBOT ONLINE"}, {5000, "s", "ROBOT ONLINE"}} << QStringList{"0 ROBOT ONLINE"};
  QTest::newRow("safety is never replaced and goes before waiting statuses")
      << QList<Step>{{0, "s", "LINKING"},
                     {10, "log", "LINE 1"},
                     {20, "link", "!LINK LOST"},
                     {30, "link", "!LINK LOST AGAIN"},
                     {40, "log", "LINE 2"}}
      << QStringList{"0 LINKING", QString::number(gap) + " LINK LOST", QString::number(2 * gap) + " LINK LOST AGAIN",
                     QString::number(3 * gap) + " LINE 2"};
  QTest::newRow("a safety message is said even when it was the last one said")
      << QList<Step>{{0, "link", "!LINK LOST"}, {5000, "link", "!LINK LOST"}}
      << QStringList{"0 LINK LOST", "5000 LINK LOST"};
  // All three come before the clock moves. The order is settled after the last of them, so the
  // safety text overtakes a status that was announced first.
  QTest::newRow("what happens at once is ordered as a whole: safety first")
      << QList<Step>{{0, "log", "CONNECTION LOST"}, {0, "link", "!LINK LOST"}, {0, "s", "LINKING"}}
      << QStringList{"0 LINK LOST", QString::number(gap) + " CONNECTION LOST", QString::number(2 * gap) + " LINKING"};
  QTest::newRow("after a quiet gap the next goes out at once")
      << QList<Step>{{0, "a", "ONE"}, {gap + 1, "a", "TWO"}} << QStringList{"0 ONE", QString::number(gap + 1) + " TWO"};
  QTest::newRow("separators are read as pauses, blanks are not said")
      << QList<Step>{{0, "log", "VOSTREL // BLE SCAN STARTED"}, {10, "x", "   "}}
      << QStringList{"0 VOSTREL. BLE SCAN STARTED"};
}

// Plays the script on the manual clock and notes each text with its virtual time, so a wrong order
// and a wrong moment both show up.
void TestAnnouncer::pace() {
  QFETCH(QList<Step>, script);
  QFETCH(QStringList, heard);
  ManualClock clock(0);
  Announcer announcer(clock);
  QStringList got;
  connect(&announcer, &Announcer::announced, this,
          [&](const QString& text) { got << QString::number(clock.nowMs()) + " " + text; });
  for (const Step& step : script) {
    // Even advance(0) lets a due announcement out, so the clock is left alone between steps of the
    // same time. Steps at 0 and 10 give a single advance of 10.
    if (step.atMs > clock.nowMs()) clock.advance(step.atMs - clock.nowMs());  // steps at one time: one moment
    const bool safety = step.text.startsWith('!');
    announcer.announce(step.source, safety ? step.text.mid(1) : step.text,
                       safety ? Announcer::Kind::Safety : Announcer::Kind::Status);
  }
  // The longest script needs three gaps after its start, so twenty leave time for anything said
  // too much to appear in the list.
  clock.advance(20 * Announcer::kGapMs);
  QCOMPARE(got, heard);
  QCOMPARE(announcer.pending(), 0);
  QCOMPARE(clock.pendingTimers(), 0);
}

void TestAnnouncer::foundThroughTheWindow() {
  ManualClock clock(0);
  QWidget window;
  // Two levels below the window, so the lookup has to climb through more than the direct parent.
  auto* inner = new QWidget(new QWidget(&window));
  QWidget alone;
  QCOMPARE(Announcer::of(inner), nullptr);
  pelorin::shell::announce(inner, "s", "NOBODY LISTENS");  // no announcer: nothing, no crash
  {
    Announcer announcer(clock);
    announcer.attach(&window);
    QCOMPARE(Announcer::of(inner), &announcer);
    QCOMPARE(Announcer::of(&alone), nullptr);
    pelorin::shell::announce(inner, "s", "HEARD");
    // Announcing does not speak at once; the text goes out when the clock next runs, even by 0 ms.
    clock.advance(0);
    QCOMPARE(announcer.current(), QStringLiteral("HEARD"));
  }
  QCOMPARE(Announcer::of(inner), nullptr);  // a destroyed announcer is not found
}

QTEST_MAIN(TestAnnouncer)
#include "test_announcer.moc"
