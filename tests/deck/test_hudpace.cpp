// The head-up display's pace: which regions a fast telemetry stream may change how often.
#include <QtTest>

#include "deck/hudpace.h"

using namespace pelorin::deck;

namespace {

HudSnapshot online(const QString& rssi, const QString& energy = QStringLiteral("1.2 A  12.0 V")) {
  HudSnapshot s;
  s.shown = true;
  s.online = true;
  s.clock = QStringLiteral("12:00:00");
  s.energy = energy;
  s.rssi = rssi;
  s.wifiBars = 4;
  s.fps = QStringLiteral("30 FPS");
  return s;
}

}  // namespace

class TestHudPace : public QObject {
  Q_OBJECT
 private slots:
  // A signal strength that changes with every 50 Hz message, as the display's frames take it.
  void jitteringReadingChangesAtReadingPace() {
    HudPace pace;
    HudSnapshot shown;
    int draws = 0;
    qint64 lastValueAt = 0;
    QString lastValue;
    for (qint64 t = 0; t <= 3000; t += 100) {  // a display frame every 100 ms
      const QString rssi = QString::number(-50 - int(t / 20) % 7) + QStringLiteral(" DBM");
      if (rssi != lastValue) lastValueAt = t, lastValue = rssi;
      const HudPace::Step step = pace.step(shown, online(rssi), t);
      if (step.show.differsIn(HudRegion::Rates, shown)) ++draws;
      // Never older than one hold: the newest value shows when the hold ends.
      QVERIFY(step.show.rssi == rssi || t - lastValueAt < HudPace::kReadingMs);
      if (step.show.rssi != rssi) QVERIFY(step.dueInMs > 0 && step.dueInMs <= HudPace::kReadingMs);
      shown = step.show;
    }
    QVERIFY2(draws <= 3000 / HudPace::kReadingMs + 1, qPrintable(QString::number(draws)));
    QVERIFY(draws >= 3000 / HudPace::kReadingMs);
  }

  // What is never held: a reading after a quiet spell, the other regions, and readings that appear.
  void unheldChanges_data() {
    QTest::addColumn<int>("afterMs");
    QTest::addColumn<QString>("change");
    QTest::newRow("reading after a quiet spell") << int(HudPace::kReadingMs) << "rssi";
    QTest::newRow("clock in the hold") << 100 << "clock";
    QTest::newRow("key caps in the hold") << 100 << "hints";
    QTest::newRow("robot goes offline in the hold") << 100 << "offline";
    QTest::newRow("standby in the hold") << 100 << "standby";
  }
  void unheldChanges() {
    QFETCH(int, afterMs);
    QFETCH(QString, change);
    HudPace pace;
    HudSnapshot shown = pace.step({}, online("-50 DBM"), 0).show;
    // Drawn at 0: a reading change now would be held, and so are both readings below where kept.
    HudSnapshot next = online("-51 DBM", "1.3 A  12.0 V");
    if (change == "clock") next.clock = QStringLiteral("12:00:01");
    if (change == "hints") next.hints = {HudHint{QStringLiteral("W"), true, false}};
    if (change == "offline") next.online = false;
    if (change == "standby") next.shown = false;
    const HudPace::Step step = pace.step(shown, next, afterMs);
    if (change == "rssi" || change == "offline" || change == "standby") {
      QCOMPARE(step.show.rssi, next.rssi);
      QCOMPARE(step.show.energy, next.energy);
      QCOMPARE(step.dueInMs, -1);
    } else {
      // The readings wait for their hold; the clock or the key caps do not.
      QCOMPARE(step.show.rssi, shown.rssi);
      QCOMPARE(step.show.energy, shown.energy);
      QCOMPARE(step.dueInMs, HudPace::kReadingMs - afterMs);
      QCOMPARE(step.show.clock, next.clock);
      QCOMPARE(step.show.hints, next.hints);
    }
  }
};

QTEST_GUILESS_MAIN(TestHudPace)
#include "test_hudpace.moc"
