// The link figures from fake statistics on the manual clock: rates from cumulative counters,
// limits in both directions, stale and bad readings, and the warning's start, hold and end with
// the log lines that go with them.

#include <QtTest>

#include <cmath>
#include <limits>

#include "core/clock.h"
#include "deck/linkfigures.h"

using namespace pelorin;
using namespace pelorin::deck;

Q_DECLARE_METATYPE(pelorin::deck::LinkFigure)

namespace {

MediaCounters counters(std::int64_t at, std::int64_t received, std::int64_t lost, std::int64_t bytes,
                       std::int64_t frames) {
  MediaCounters c;
  c.atMs = at;
  c.packetsReceived = received;
  c.packetsLost = lost;
  c.bytesReceived = bytes;
  c.framesDecoded = frames;
  return c;
}

}  // namespace

class TestLinkFigures : public QObject {
  Q_OBJECT

 private slots:
  // Two readings one second apart give the interval's rates.
  void ratesFromCounters_data() {
    QTest::addColumn<qint64>("intervalMs");
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("lost");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("frames");
    QTest::addColumn<double>("lossPct");
    QTest::addColumn<double>("kbps");
    QTest::addColumn<double>("fps");
    QTest::newRow("clean 2 Mbit/s 30 fps")
        << qint64(1000) << qint64(200) << qint64(0) << qint64(250000) << qint64(30) << 0.0 << 2000.0 << 30.0;
    QTest::newRow("5 % lost") << qint64(1000) << qint64(190) << qint64(10) << qint64(237500) << qint64(29) << 5.0
                              << 1900.0 << 29.0;
    QTest::newRow("over two seconds") << qint64(2000) << qint64(400) << qint64(100) << qint64(500000) << qint64(30)
                                      << 20.0 << 2000.0 << 15.0;
    QTest::newRow("nothing arrived") << qint64(1000) << qint64(0) << qint64(0) << qint64(0) << qint64(0) << -1.0 << 0.0
                                     << 0.0;
  }
  void ratesFromCounters() {
    QFETCH(qint64, intervalMs);
    QFETCH(qint64, received);
    QFETCH(qint64, lost);
    QFETCH(qint64, bytes);
    QFETCH(qint64, frames);
    QFETCH(double, lossPct);
    QFETCH(double, kbps);
    QFETCH(double, fps);
    LinkFigures f;
    f.mediaCounters(counters(10000, 1000, 7, 900000, 300));
    QVERIFY(!f.value(LinkFigure::Bitrate));  // one reading: no rate yet
    f.mediaCounters(counters(10000 + intervalMs, 1000 + received, 7 + lost, 900000 + bytes, 300 + frames));
    if (lossPct < 0) {
      QVERIFY(!f.value(LinkFigure::VideoLoss));
    } else {
      QCOMPARE(f.value(LinkFigure::VideoLoss).value_or(-1), lossPct);
    }
    QCOMPARE(f.value(LinkFigure::Bitrate).value_or(-1), kbps);
    QCOMPARE(f.value(LinkFigure::FrameRate).value_or(-1), fps);
  }

  // A new stream's counters start again from zero: no negative rate, the next interval counts.
  void countersGoingBackwardsGiveNoRate() {
    LinkFigures f;
    f.mediaCounters(counters(1000, 5000, 50, 9000000, 900));
    f.mediaCounters(counters(2000, 100, 0, 125000, 10));
    QVERIFY(!f.value(LinkFigure::Bitrate));
    QVERIFY(!f.value(LinkFigure::FrameRate));
    QVERIFY(!f.value(LinkFigure::VideoLoss));
    f.mediaCounters(counters(3000, 300, 0, 375000, 40));
    QCOMPARE(*f.value(LinkFigure::Bitrate), 2000.0);
    QCOMPARE(*f.value(LinkFigure::FrameRate), 30.0);
    // A reading out of order (or at the same time) changes nothing.
    f.mediaCounters(counters(3000, 900, 0, 975000, 90));
    QCOMPARE(*f.value(LinkFigure::FrameRate), 30.0);
  }

  // Each figure's limit, in its direction; the profile's needs bound the bitrate and frame rate.
  void limits_data() {
    QTest::addColumn<LinkFigure>("figure");
    QTest::addColumn<double>("within");
    QTest::addColumn<double>("over");
    QTest::newRow("hub round trip") << LinkFigure::HubRoundTrip << 300.0 << 301.0;
    QTest::newRow("video round trip") << LinkFigure::VideoRoundTrip << 120.0 << 450.0;
    QTest::newRow("loss") << LinkFigure::VideoLoss << 5.0 << 5.1;
    QTest::newRow("bitrate below the profile's") << LinkFigure::Bitrate << 1500.0 << 1499.0;
    QTest::newRow("frame rate below the profile's") << LinkFigure::FrameRate << 20.0 << 12.0;
    QTest::newRow("frame age") << LinkFigure::FrameAge << 500.0 << 800.0;
    QTest::newRow("telemetry age") << LinkFigure::TelemetryAge << 3000.0 << 3001.0;
  }
  void limits() {
    QFETCH(LinkFigure, figure);
    QFETCH(double, within);
    QFETCH(double, over);
    for (double v : {within, over}) {
      LinkFigures f;
      f.setProfileNeeds(1500, 20);
      switch (figure) {
        case LinkFigure::HubRoundTrip:
          f.hubRoundTrip(v, 0);
          break;
        case LinkFigure::TelemetryAge:
          f.telemetryAge(std::int64_t(v), 0);
          break;
        case LinkFigure::VideoRoundTrip:
        case LinkFigure::FrameAge: {
          MediaCounters c;
          (figure == LinkFigure::FrameAge ? c.frameAgeMs : c.roundTripMs) = v;
          f.mediaCounters(c);
          break;
        }
        case LinkFigure::VideoLoss:
          f.mediaCounters(counters(0, 0, 0, 0, 0));
          f.mediaCounters(counters(1000, std::int64_t(std::llround(10 * (100 - v))), std::int64_t(std::llround(10 * v)),
                                   250000, 30));
          break;
        case LinkFigure::Bitrate:
          f.mediaCounters(counters(0, 0, 0, 0, 0));
          f.mediaCounters(counters(1000, 100, 0, std::int64_t(v * 125), 30));
          break;
        case LinkFigure::FrameRate:
          f.mediaCounters(counters(0, 0, 0, 0, 0));
          f.mediaCounters(counters(1000, 100, 0, 250000, std::int64_t(v)));
          break;
      }
      QVERIFY2(f.value(figure).has_value(), "the figure is known");
      QCOMPARE(f.isOver(figure), v == over);
      QCOMPARE(f.warning(), v == over);
      const auto cells = f.cells();
      QCOMPARE(cells[int(figure)].over, v == over);
      // Never colour alone: the text says it too.
      QCOMPARE(f.summary().contains(QStringLiteral("OVER LIMIT")), v == over);
    }
  }

  // Without a profile there is nothing a bitrate or frame rate is measured against.
  void noProfileNoLowLimit() {
    LinkFigures f;
    f.mediaCounters(counters(0, 0, 0, 0, 0));
    f.mediaCounters(counters(1000, 10, 0, 1000, 1));
    QVERIFY(!f.isOver(LinkFigure::Bitrate));
    QVERIFY(!f.isOver(LinkFigure::FrameRate));
    QVERIFY(!f.warning());
  }

  // Peer numbers that mean nothing are no figures.
  void badReadingsAreUnknown_data() {
    QTest::addColumn<double>("ms");
    QTest::newRow("negative") << -5.0;
    QTest::newRow("not a number") << std::nan("");
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
  }
  void badReadingsAreUnknown() {
    QFETCH(double, ms);
    LinkFigures f;
    f.hubRoundTrip(ms, 0);
    QVERIFY(!f.value(LinkFigure::HubRoundTrip));
    QVERIFY(!f.warning());
    QCOMPARE(f.cells()[int(LinkFigure::HubRoundTrip)].value, QStringLiteral("--"));
  }

  // The warning starts with its log line at once, holds while a figure is over, ends (with its
  // log line) only after every figure was within its limit for the hold; a stale figure is
  // forgotten.
  void warningStartsHoldsAndEnds() {
    core::ManualClock clock;
    QStringList lines;
    LinkFigures f([&](const QString& line) { lines << line; });
    f.setProfileNeeds(1500, 20);
    std::int64_t received = 0, lost = 0, bytes = 0, frames = 0;
    auto second = [&](int lostNow) {
      clock.advance(1000);
      received += 100 - lostNow;
      lost += lostNow;
      bytes += 250000;
      frames += 30;
      f.mediaCounters(counters(clock.nowMs(), received, lost, bytes, frames));
    };
    second(0);
    second(1);
    QVERIFY(!f.warning());
    QVERIFY(lines.isEmpty());
    second(10);
    QVERIFY(f.warning());
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].startsWith(QStringLiteral("LINK // WARNING // ")), qPrintable(lines[0]));
    QVERIFY2(lines[0].contains(QStringLiteral("LOSS 10 % (OVER LIMIT)")), qPrintable(lines[0]));
    QVERIFY2(lines[0].contains(QStringLiteral("RX 2.00 MBIT/S")), qPrintable(lines[0]));
    QVERIFY2(lines[0].contains(QStringLiteral("30 FPS")), qPrintable(lines[0]));
    second(0);  // within again, but the warning holds
    second(8);  // over again: the hold starts anew
    second(0);
    second(0);
    QVERIFY(f.warning());
    QCOMPARE(lines.size(), 1);
    second(0);
    second(0);
    QVERIFY(!f.warning());
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[1].startsWith(QStringLiteral("LINK // WARNING OVER // ")), qPrintable(lines[1]));
    QVERIFY2(lines[1].contains(QStringLiteral("LOSS 0.0 %")), qPrintable(lines[1]));
    QVERIFY(!lines[1].contains(QStringLiteral("OVER LIMIT")));

    // A figure over its limit that is not refreshed any more is forgotten, and the warning ends.
    f.hubRoundTrip(900, clock.nowMs());
    QVERIFY(f.warning());
    for (int i = 0; i < 9; ++i) second(0);
    QVERIFY(!f.value(LinkFigure::HubRoundTrip));
    QVERIFY(!f.warning());
    QCOMPARE(lines.size(), 4);

    // A reset forgets every figure; a warning in progress ends after the hold like any other.
    f.hubRoundTrip(900, clock.nowMs());
    QCOMPARE(lines.size(), 5);
    f.reset(clock.nowMs());
    QVERIFY(!f.value(LinkFigure::FrameRate));
    clock.advance(LinkFigures::kWarningHoldMs);
    f.update(clock.nowMs());
    QVERIFY(!f.warning());
    QCOMPARE(lines.size(), 6);
  }

  void formats_data() {
    QTest::addColumn<double>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("milliseconds") << 42.4 << "42 MS";
    QTest::newRow("seconds") << 1250.0 << "1.3 S";
    QTest::newRow("tens of seconds") << 42000.0 << "42 S";
  }
  void formats() {
    QFETCH(double, ms);
    QFETCH(QString, text);
    LinkFigures f;
    f.hubRoundTrip(ms, 0);
    QCOMPARE(f.cells()[int(LinkFigure::HubRoundTrip)].value, text);
  }
};

QTEST_GUILESS_MAIN(TestLinkFigures)
#include "test_linkfigures.moc"
