/*
 * Moves ManualClock by hand and checks which timer callbacks run, in what order and at what
 * reported time, without real waiting.
 */
#include <QtTest>

#include "core/clock.h"

using pelorin::core::ManualClock;

class TestClock : public QObject {
  Q_OBJECT
 private slots:
  void manualTimersFireInTimeOrder() {
    ManualClock clock(1000);
    QStringList fired;
    auto a = clock.createTimer();
    auto b = clock.createTimer();
    auto tick = clock.createTimer();
    a->start(300, false, [&] { fired << QStringLiteral("a@%1").arg(clock.nowMs()); });
    b->start(100, false, [&] { fired << QStringLiteral("b@%1").arg(clock.nowMs()); });
    tick->start(150, true, [&] { fired << QStringLiteral("t@%1").arg(clock.nowMs()); });
    // From 1000, b is due at 1100, tick at 1150 and a at 1300. The repeating tick is due again at
    // 1300, after a, and then at 1450, beyond the end at 1310.
    clock.advance(310);
    QCOMPARE(fired, (QStringList{"b@1100", "t@1150", "a@1300", "t@1300"}));
    QCOMPARE(clock.nowMs(), 1310);
    QVERIFY(!a->isActive());
    QVERIFY(tick->isActive());
  }

  void stoppedOrDestroyedTimersNeverFire() {
    ManualClock clock;
    int count = 0;
    auto a = clock.createTimer();
    a->start(10, false, [&] { ++count; });
    a->stop();
    {
      // Leaving the scope destroys b while it is still armed, which must cancel it.
      auto b = clock.createTimer();
      b->start(10, false, [&] { ++count; });
    }
    clock.advance(100);
    QCOMPARE(count, 0);
    QCOMPARE(clock.pendingTimers(), 0);
  }

  void restartingFromCallbackReschedules() {
    ManualClock clock(0);
    auto t = clock.createTimer();
    int shots = 0;
    std::function<void()> again = [&] {
      if (++shots < 3) t->start(50, false, again);
    };
    t->start(50, false, again);
    // One advance covers all three shots, at 50, 100 and 150.
    clock.advance(1000);
    QCOMPARE(shots, 3);
  }
};

QTEST_GUILESS_MAIN(TestClock)
#include "test_clock.moc"
