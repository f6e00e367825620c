/*
 * Checks how the deck log stamps, limits and returns its lines, and how text from a peer is made
 * fit for one line. A hand-set clock supplies the time, so stamps can be compared exactly and
 * nothing waits. Lines go in through add() and come back through lines() and newest(); peerText is
 * tested on its own.
 */
#include <QSignalSpy>
#include <QtTest>

#include "core/clock.h"
#include "core/decklog.h"

using namespace pelorin;
using core::DeckLog;

class TestDeckLog : public QObject {
  Q_OBJECT
 private slots:
  void linesCarryLocalTimeAndUpperCase() {
    core::ManualClock clock;
    // Built from local time, so the stamp reads 07:05:09 in whatever zone the test runs.
    clock.setNowMs(QDateTime(QDate(2026, 12, 16), QTime(7, 5, 9)).toMSecsSinceEpoch());
    DeckLog log(clock);
    // The idle text stands in for an empty log and is not a stored line: lines() below holds just
    // two.
    QCOMPARE(log.newest(), QString("[--:--:--] SYSTEM READY // AWAITING LINK"));
    QSignalSpy added(&log, &DeckLog::lineAdded);
    log.add("control link // connecting to https://hub.example");
    clock.advance(13 * 3600 * 1000);
    log.add("Target BR-0001 // online");
    QCOMPARE(log.lines(), (QStringList{"[07:05:09] CONTROL LINK // CONNECTING TO HTTPS://HUB.EXAMPLE",
                                       "[20:05:09] TARGET BR-0001 // ONLINE"}));
    QCOMPARE(log.newest(), log.lines().last());
    QCOMPARE(added.size(), 2);
    log.clear();
    QCOMPARE(log.newest(), DeckLog::idleText());
  }

  void keepsTheNewest24() {
    core::ManualClock clock;
    DeckLog log(clock);
    for (int i = 1; i <= 25; ++i) log.add(QStringLiteral("line %1").arg(i));
    QCOMPARE(log.lines().size(), 24);
    QVERIFY(log.lines().first().endsWith("LINE 2"));
    QVERIFY(log.newest().endsWith("LINE 25"));
  }

  // Peer text cannot break the line or grow it without bound.
  void peerText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "ROBOT OFFLINE" << 80 << "ROBOT OFFLINE";
    // Each character becomes one space and runs are not merged, so \r\t gives two.
    QTest::newRow("line breaks and tabs") << "a\nb\r\tc" << 80 << "a b  c";
    QTest::newRow("bidi override") << QString("x\u202Ey") << 80 << "x y";
    QTest::newRow("bidi isolate and mark") << QString("a\u2067b\u200Fc") << 80 << "a b c";
    QTest::newRow("joiners kept") << QString("\U0001F469\u200D\U0001F527 a\u200Cb") << 80
                                  << QString("\U0001F469\u200D\U0001F527 a\u200Cb");
    QTest::newRow("cut") << "abcdefgh" << 5 << QString("abcd\u2026");
    QTest::newRow("exactly the limit") << "abcde" << 5 << "abcde";
    // The emoji takes two UTF-16 units. Four units plus the ellipsis would split it, so the cut
    // falls before it.
    QTest::newRow("no half surrogate") << QString("abc\U0001F916x") << 5 << QString("abc\u2026");
  }
  void peerText() {
    QFETCH(QString, text);
    QFETCH(int, max);
    QFETCH(QString, expected);
    QCOMPARE(core::peerText(text, max), expected);
  }

  void longMessagesAreCut() {
    core::ManualClock clock;
    DeckLog log(clock);
    log.add(QString(1000, 'x'));
    // The limit covers the message alone; the 11-character stamp comes on top.
    QCOMPARE(log.newest().size(), QString("[00:00:00] ").size() + DeckLog::kMaxMessageLength);
  }
};

QTEST_GUILESS_MAIN(TestDeckLog)
#include "test_decklog.moc"
