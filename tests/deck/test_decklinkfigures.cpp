// The link figures as the deck reads them: the media session's counters polled on the statistics
// tick of the manual clock, the warning in the deck log, and the head-up display's row, which is
// drawn anew only when a figure changes.

#include <QtTest>

#include "core/decklog.h"
#include "deck/hudsnapshot.h"
#include "deckrig.h"

using namespace pelorin;
using namespace deckfake;

namespace {

deck::DeckMediaState videoReport() {
  deck::DeckMediaState s;
  s.available = true;
  s.video = true;
  s.profile = "720p30";
  s.profiles = {"544p25", "720p30"};
  s.status = "Media connected";
  return s;
}

// The robot's stream at a steady pace: per second `packets` arrive and `lost` are lost, 1.5 Mbit/s
// and 30 frames.
struct Stream {
  deck::DeckMediaSession::Counters c;
  void second(int packets, int lost, std::int64_t bytes = 187'500, int frames = 30) {
    ++c.sequence;
    c.counters.packetsReceived = c.counters.packetsReceived.value_or(0) + packets;
    c.counters.packetsLost = c.counters.packetsLost.value_or(0) + lost;
    c.counters.bytesReceived = c.counters.bytesReceived.value_or(0) + bytes;
    c.counters.framesDecoded = c.counters.framesDecoded.value_or(0) + frames;
    c.counters.roundTripMs = 40;
  }
};

// A deck online with the video connected, fed `seconds` of the stream.
struct VideoDeck {
  DeckRig rig;
  Stream stream;
  VideoDeck() {
    rig.withMedia = true;
    rig.online();
  }
  deck::DeckModel& deck() { return *rig.deck; }
  FakeMediaSession& media() { return *rig.link().fakeMedia(); }
  void showVideo() { media().report(videoReport()); }
  void run(int seconds, int packets, int lost, std::int64_t bytes = 187'500) {
    for (int i = 0; i < seconds; ++i) {
      stream.second(packets, lost, bytes);
      media().statistics = stream.c;
      rig.clock.advance(deck::DeckModel::kStatisticsMs);
    }
  }
};

}  // namespace

class TestDeckLinkFigures : public QObject {
  Q_OBJECT

 private slots:
  // Loss over a few seconds: the warning starts with its log line, the row shows the figure over
  // its limit with a mark besides the colour, and the warning ends (logged) once the loss is gone.
  void lossWarnsOnTheHudAndInTheLog_data() {
    QTest::addColumn<int>("lost");
    QTest::addColumn<bool>("warns");
    QTest::addColumn<QString>("loss");
    QTest::newRow("clean") << 0 << false << "0.0 %";
    QTest::newRow("1 % under the limit") << 1 << false << "1.0 %";
    QTest::newRow("10 % over the limit") << 11 << true << "9.9 %";
    QTest::newRow("a third over the limit") << 50 << true << "33 %";
  }
  void lossWarnsOnTheHudAndInTheLog() {
    QFETCH(int, lost);
    QFETCH(bool, warns);
    QFETCH(QString, loss);
    VideoDeck v;
    deck::DeckModel& deck = v.deck();
    v.showVideo();
    v.run(4, 100, lost);
    QVERIFY(v.media().refreshes >= 4);
    const deck::HudSnapshot hud = deck::HudSnapshot::of(deck);
    QCOMPARE(hud.figuresWarning, warns);
    const auto cell = std::find_if(hud.figures.begin(), hud.figures.end(),
                                   [](const auto& c) { return c.figure == deck::LinkFigure::VideoLoss; });
    QVERIFY(cell != hud.figures.end());
    QCOMPARE(cell->value, loss);
    QCOMPARE(cell->over, warns);
    QCOMPARE(deck.linkFigures().value(deck::LinkFigure::VideoRoundTrip), std::optional<double>(40));
    QVERIFY(std::abs(*deck.linkFigures().value(deck::LinkFigure::Bitrate) - 1500) < 1);
    QVERIFY(std::abs(*deck.linkFigures().value(deck::LinkFigure::FrameRate) - 30) < 0.01);
    const QStringList lines = deck.log().lines();
    QCOMPARE(lines.filter("LINK // WARNING // ").size(), warns ? 1 : 0);
    if (!warns) return;
    QVERIFY(lines.filter("LINK // WARNING // ").first().contains("(OVER LIMIT)"));
    // The loss goes; the warning holds its time and ends, logged once.
    v.run(5, 100, 0);
    QVERIFY(!deck.linkFigures().warning());
    QCOMPARE(deck.log().lines().filter("LINK // WARNING OVER // ").size(), 1);
    QVERIFY(!deck::HudSnapshot::of(deck).figuresWarning);
  }

  // A reading the peer has not yet refreshed (the same sequence) adds nothing: it neither halves
  // the rates nor doubles the next; and a row whose figures did not change is not drawn anew.
  void aReadingSeenBeforeAddsNothing() {
    VideoDeck v;
    deck::DeckModel& deck = v.deck();
    v.showVideo();
    v.run(3, 100, 0);
    const deck::HudSnapshot before = deck::HudSnapshot::of(deck);
    v.rig.clock.advance(deck::DeckModel::kStatisticsMs);  // no new reading
    QVERIFY(std::abs(*deck.linkFigures().value(deck::LinkFigure::FrameRate) - 30) < 0.01);
    QVERIFY(!before.differsIn(deck::HudRegion::Figures, deck::HudSnapshot::of(deck)));
    v.run(1, 100, 0);
    // Two seconds of counters over the two seconds since the last reading: 15 frames a second.
    QVERIFY(std::abs(*deck.linkFigures().value(deck::LinkFigure::FrameRate) - 15) < 0.01);
    QVERIFY(before.differsIn(deck::HudRegion::Figures, deck::HudSnapshot::of(deck)));
  }

  // A bitrate below the profile's needs for a few seconds: the row suggests the lower profile with
  // its key; the key (not its auto-repeat) switches to it and says so in the log; without a
  // suggestion the key does nothing of the deck's.
  void lowBandwidthSuggestsALowerProfileOnOneKey() {
    VideoDeck v;
    deck::DeckModel& deck = v.deck();
    v.showVideo();
    const auto f2 = [](bool repeat) { return deck::makeDeckKey(Qt::Key_F2, scanCodeOf(Qt::Key_F2), repeat); };
    v.run(3, 100, 0, 12'500);  // 100 kbit/s against the 150 that 720p30 needs
    QCOMPARE(deck.lowBandwidthText(), QString());
    QVERIFY(!v.rig.press(f2(false)));
    v.rig.release(f2(false));
    v.run(3, 100, 0, 12'500);
    QCOMPARE(deck.lowBandwidthText(), QString("LOW BANDWIDTH // F2: 540P"));
    QCOMPARE(deck::HudSnapshot::of(deck).lowBandwidth, deck.lowBandwidthText());
    v.media().calls.clear();
    const qsizetype sent = v.rig.journal.mark();
    QVERIFY(v.rig.press(f2(true)));
    QVERIFY(v.media().calls.isEmpty());
    QVERIFY(v.rig.press(f2(false)));
    v.rig.release(f2(false));
    QCOMPARE(v.media().calls, QStringList{"profile 544p25"});
    QCOMPARE(deck.log().lines().filter("LOW BANDWIDTH // VIDEO PROFILE 540P").size(), 1);
    QCOMPARE(v.rig.journal.mark(), sent);  // nothing went to the robot's drive
    // The robot reports the new profile: judged afresh, so no suggestion for now.
    deck::DeckMediaState lower = videoReport();
    lower.profile = "544p25";
    v.media().report(lower);
    v.run(1, 100, 0, 12'500);
    QCOMPARE(deck.lowBandwidthText(), QString());
  }

  // The robot's opt-in: the suggestion is taken by itself, through the same resolution choice as
  // the key, logged and saved with the robot's settings; nothing goes to the drive. Off (the
  // default), the operator's choice stands.
  void lowBandwidthSwitchesByItselfOnlyWhenOptedIn_data() {
    QTest::addColumn<bool>("on");
    QTest::newRow("off: only the suggestion") << false;
    QTest::newRow("on: switched by itself") << true;
  }
  void lowBandwidthSwitchesByItselfOnlyWhenOptedIn() {
    QFETCH(bool, on);
    VideoDeck v;
    deck::DeckModel& deck = v.deck();
    QVERIFY(!deck.autoLowBandwidth());
    v.showVideo();
    if (on) {
      deck.setAutoLowBandwidth(true);
      QVERIFY(deck.controls().settings().autoLowBandwidth);
      QCOMPARE(deck.log().lines().filter("LOW BANDWIDTH // AUTOMATIC SWITCH ON").size(), 1);
    }
    v.media().calls.clear();
    const qsizetype sent = v.rig.journal.mark();
    v.run(3, 100, 0, 12'500);  // 100 kbit/s against the 150 that 720p30 needs: not yet for long
    QVERIFY(v.media().calls.isEmpty());
    v.run(3, 100, 0, 12'500);
    QCOMPARE(v.media().calls, on ? QStringList{"profile 544p25"} : QStringList{});
    QCOMPARE(deck.log().lines().filter("LOW BANDWIDTH // AUTOMATIC // VIDEO PROFILE 540P").size(), on ? 1 : 0);
    QCOMPARE(deck.lowBandwidthText(), on ? QString() : QString("LOW BANDWIDTH // F2: 540P"));
    QCOMPARE(v.rig.journal.mark(), sent);  // nothing went to the robot's drive
    if (!on) return;
    // On the lower profile there is nothing lower to go to; off again, it stays off.
    deck::DeckMediaState lower = videoReport();
    lower.profile = "544p25";
    v.media().report(lower);
    v.run(6, 100, 0, 1'000);
    QCOMPARE(v.media().calls, QStringList{"profile 544p25"});
    deck.setAutoLowBandwidth(false);
    QVERIFY(!deck.controls().settings().autoLowBandwidth);
    QCOMPARE(deck.log().lines().filter("LOW BANDWIDTH // AUTOMATIC SWITCH OFF").size(), 1);
  }

  // Without video (the JPEG path, standby) the session is not asked, and a new link forgets the
  // figures of the old one.
  void noVideoNoStatisticsAndANewLinkForgets() {
    VideoDeck v;
    deck::DeckModel& deck = v.deck();
    v.rig.clock.advance(3 * deck::DeckModel::kStatisticsMs);
    QCOMPARE(v.media().refreshes, 0);
    v.showVideo();
    v.run(2, 100, 50);
    QVERIFY(deck.linkFigures().warning());
    deck.toggleStandby();
    const int asked = v.media().refreshes;
    v.rig.clock.advance(3 * deck::DeckModel::kStatisticsMs);
    QCOMPARE(v.media().refreshes, asked);
    deck.toggleStandby();
    v.rig.link().drop();
    QVERIFY(!deck.linkFigures().value(deck::LinkFigure::VideoLoss));
    v.rig.clock.advance(deck::LinkFigures::kWarningHoldMs + deck::DeckModel::kStatisticsMs);
    QVERIFY(!deck.linkFigures().warning());
    QCOMPARE(deck.log().lines().filter("LINK // WARNING OVER // ").size(), 1);
  }
};

QTEST_MAIN(TestDeckLinkFigures)
#include "test_decklinkfigures.moc"
