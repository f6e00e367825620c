// The low-bandwidth advice on the manual clock's readings: a spell below the profile's needs long
// enough suggests the next lower offered profile; a short dip, unknown figures, the lowest profile
// and a change of profile suggest nothing.

#include <QtTest>

#include "deck/bandwidthadvice.h"

using namespace pelorin::deck;

// One sample of the link's figures. The rows write -1 for a figure that is not known, and the test
// turns any negative value into an empty optional before passing it on.
struct Reading {
  std::int64_t atMs;
  std::optional<double> kbps, fps;
};
// A test data column can hold only types known to Qt's metatype system, so the reading list and
// the optional suggestion are declared here.
Q_DECLARE_METATYPE(QList<Reading>)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestBandwidthAdvice : public QObject {
  Q_OBJECT

 private slots:
  void suggestsALowerProfileAfterALowSpell_data() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QList<Reading>>("readings");
    QTest::addColumn<std::optional<QString>>("suggestion");
    const QStringList all{"544p25", "720p30", "1080p30"};
    const std::optional<QString> none;
    // One reading per second with both ends included: steady(200, 30, 4) gives five readings, at 0
    // to 4000 ms, so the spell spans the full 4 s.
    auto steady = [](double kbps, double fps, int seconds) {
      QList<Reading> out;
      for (int s = 0; s <= seconds; ++s) out.append({s * 1000, kbps, fps});
      return out;
    };
    QTest::newRow("enough bandwidth") << "1080p30" << all << steady(4000, 30, 6) << none;
    QTest::newRow("a starved bitrate at 1080p for 4 s")
        << "1080p30" << all << steady(200, 30, 4) << std::optional<QString>("720p30");
    // Together with the row above, this puts the limit for a low spell above 3 s and at no more
    // than 4 s.
    QTest::newRow("low for 3 s only") << "1080p30" << all << steady(200, 30, 3) << none;
    QTest::newRow("frame rate low at 720p")
        << "720p30" << all << steady(3000, 12, 5) << std::optional<QString>("544p25");
    QTest::newRow("the lower profile not offered")
        << "1080p30" << QStringList{"720p30", "1080p30"} << steady(300, 10, 5) << std::optional<QString>("720p30");
    // The next profile down, 720p30, is missing from the offer, so the suggestion goes on to
    // 544p25.
    QTest::newRow("skips what is not offered")
        << "1080p30" << QStringList{"544p25", "1080p30"} << steady(300, 10, 5) << std::optional<QString>("544p25");
    QTest::newRow("already the lowest") << "544p25" << all << steady(100, 5, 6) << none;
    QTest::newRow("figures unknown") << "1080p30" << all << steady(-1, -1, 6) << none;
    // Low from 0 to 3 s, good at 4 s, low again at 5 and 6 s. The first low reading is 6 s old at
    // the end, but the second spell has lasted only 1 s, so nothing is suggested.
    QList<Reading> dip = steady(200, 30, 3);
    dip.append({4000, 3000, 30});
    dip.append({5000, 200, 30});
    dip.append({6000, 200, 30});
    QTest::newRow("a recovery in between starts afresh") << "1080p30" << all << dip << none;
  }
  void suggestsALowerProfileAfterALowSpell() {
    QFETCH(QString, profile);
    QFETCH(QStringList, offered);
    QFETCH(QList<Reading>, readings);
    QFETCH(std::optional<QString>, suggestion);
    BandwidthAdvice advice;
    for (const Reading& r : readings) {
      auto known = [](std::optional<double> v) { return v && *v >= 0 ? v : std::nullopt; };
      advice.update(profile, offered, known(r.kbps), known(r.fps), r.atMs);
    }
    // Only the state after the last reading is checked; a suggestion that came and went earlier
    // would not show here.
    QCOMPARE(advice.suggestion(), suggestion);
  }

  // The switch to the suggested profile judges the new one afresh: no suggestion until it, too,
  // stays low; once the figures recover the suggestion is gone.
  void aNewProfileStartsAfresh() {
    const QStringList all{"544p25", "720p30", "1080p30"};
    BandwidthAdvice advice;
    for (int s = 0; s <= 4; ++s) advice.update("1080p30", all, 200, 30, s * 1000);
    QCOMPARE(advice.suggestion(), std::optional<QString>("720p30"));
    // The same 200 kbps go on without a gap, so only the changed profile can clear the suggestion.
    advice.update("720p30", all, 200, 30, 5000);
    QVERIFY(!advice.suggestion());
    // Even counted from 6000, the spell reaches 4 s at 10000, and two readings that far apart are
    // enough: the time stamps count, not the number of readings.
    advice.update("720p30", all, 100, 30, 6000);
    advice.update("720p30", all, 100, 30, 10000);
    QCOMPARE(advice.suggestion(), std::optional<QString>("544p25"));
    // A single good reading withdraws the suggestion at once, with no waiting time as on the way
    // down.
    advice.update("720p30", all, 1500, 30, 11000);
    QVERIFY(!advice.suggestion());
  }
};

QTEST_MAIN(TestBandwidthAdvice)
#include "test_bandwidthadvice.moc"
