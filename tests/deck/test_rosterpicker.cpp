// The roster picker's rules: access labels, the refresh timer that runs only while some robot has
// an expiry, the trigger, choices and the floating list's placement.

#include <QDateTime>
#include <QtTest>

#include "core/clock.h"
#include "deck/rosterpicker.h"

using namespace pelorin;

namespace {

// Drives a roster picker with a hand-moved clock, so expiry labels and timer ticks are checked
// without real waiting. Tests build robots relative to one fixed instant, hand them to the picker,
// advance the clock or work the trigger, then compare the state and the signals that came out. The
// label and placement rules are free functions and are tested from tables, without a picker.
constexpr qint64 kNow = 1'700'000'000'000;

// Presence decides, not value: with no argument expiresAt stays unset, while 0 gives an expiry
// exactly at kNow. For example, 120'000 yields the text of 1'700'000'120'000 ms in UTC.
account::BrontalRecord robot(const QString& id, std::optional<qint64> expiresInMs = std::nullopt) {
  account::BrontalRecord r;
  r.id = id;
  r.name = "Unit " + id;
  if (expiresInMs)
    r.expiresAt = QDateTime::fromMSecsSinceEpoch(kNow + *expiresInMs, Qt::UTC).toString(Qt::ISODateWithMs);
  return r;
}

}  // namespace

class TestRosterPicker : public QObject {
  Q_OBJECT

 private slots:
  void accessLabel_data() {
    QTest::addColumn<QString>("expiresAt");  // "" for none
    QTest::addColumn<qint64>("inMs");
    QTest::addColumn<QString>("label");
    const qint64 minute = 60'000, hour = 60 * minute, day = 24 * hour;
    QTest::newRow("no expiry") << "" << qint64(0) << "PERMANENT";
    // From one day up the label shows days and hours, so the 5 minutes vanish.
    QTest::newRow("1 day 0 hours 5 minutes") << "in" << day + 5 * minute << "01D 00H";
    // Parts are cut off, not rounded: 59 s is still 0 minutes.
    QTest::newRow("59 seconds") << "in" << qint64(59'000) << "00H 00M";
    QTest::newRow("5 hours 9 minutes 59 seconds") << "in" << 5 * hour + 9 * minute + 59'000 << "05H 09M";
    QTest::newRow("3 days 7 hours") << "in" << 3 * day + 7 * hour << "03D 07H";
    // Two digits are a minimum width; 120 days keeps its third digit.
    QTest::newRow("120 days 4 hours") << "in" << 120 * day + 4 * hour << "120D 04H";
    QTest::newRow("expired") << "in" << -day << "ACCESS EXPIRED";
    // The boundary belongs to the expired side: zero time left is already expired.
    QTest::newRow("expiring at this instant") << "in" << qint64(0) << "ACCESS EXPIRED";
    QTest::newRow("not a date") << "next tuesday" << qint64(0) << "—";
    QTest::newRow("empty text") << "empty" << qint64(0) << "—";
  }
  void accessLabel() {
    QFETCH(QString, expiresAt);
    QFETCH(qint64, inMs);
    QFETCH(QString, label);
    account::BrontalRecord r = expiresAt == "in" ? robot("BR-1", inMs) : robot("BR-1");
    // A set but empty text differs from an unset one: it gives the dash, not PERMANENT.
    if (expiresAt == "empty") r.expiresAt = QString();
    if (expiresAt != "in" && expiresAt != "empty" && !expiresAt.isEmpty()) r.expiresAt = expiresAt;
    QCOMPARE(deck::formatAccessExpiry(r, kNow), label);
  }

  // The timer runs only while some robot has an expiry; the labels then move in 30 s steps.
  void refreshTimer() {
    core::ManualClock clock(kNow);
    deck::RosterPicker picker(clock, deck::RosterPicker::Variant::Control);
    picker.setRobots({robot("BR-1"), robot("BR-2")});
    QVERIFY(!picker.isRefreshing());
    // Without a timer, now() must stay at kNow although the clock has moved on by 120 s.
    clock.advance(120'000);
    QCOMPARE(picker.now(), kNow);

    const auto expiring = robot("BR-3", 2 * 60'000);
    picker.setRobots({robot("BR-1"), expiring});
    QVERIFY(picker.isRefreshing());
    QCOMPARE(picker.accessLabel(expiring), QString("00H 02M"));  // now is still the creation time
    // The 30 s count from the setRobots call that started the timer, at clock time kNow + 120'000.
    // One millisecond short, nothing has ticked; the next one brings now() to kNow + 150'000, past
    // the expiry at kNow + 120'000.
    clock.advance(29'999);
    QCOMPARE(picker.now(), kNow);
    clock.advance(1);
    QCOMPARE(picker.now(), kNow + 150'000);
    QCOMPARE(picker.accessLabel(expiring), QString("ACCESS EXPIRED"));

    picker.setRobots({robot("BR-1")});
    QVERIFY(!picker.isRefreshing());
  }

  void trigger() {
    core::ManualClock clock(kNow);
    deck::RosterPicker picker(clock, deck::RosterPicker::Variant::Control);
    QStringList cues, chosen;
    connect(&picker, &deck::RosterPicker::cue, this,
            [&](deck::DeckCue c) { cues << (c == deck::DeckCue::Click ? "click" : "warning"); });
    connect(&picker, &deck::RosterPicker::chosen, this, [&](const QString& id) { chosen << id; });
    QCOMPARE(picker.triggerName(), QString("SELECT BRONTAL"));
    QCOMPARE(picker.triggerId(), QString("NO UNIT ASSIGNED"));
    // With no robots there is nothing to open, so the toggle only warns.
    picker.toggle();
    QVERIFY(!picker.isOpen());
    QCOMPARE(cues, QStringList{"warning"});

    picker.setRobots({robot("BR-1"), robot("BR-2")});
    picker.setSelectedId(QString("BR-2"));
    QCOMPARE(picker.triggerName(), QString("Unit BR-2"));
    picker.toggle();
    QVERIFY(picker.isOpen());
    picker.toggle();  // the trigger closes it by the toggle
    QVERIFY(!picker.isOpen());
    picker.toggle();
    picker.choose("BR-2");  // the selected one is reported again
    QVERIFY(!picker.isOpen());
    QCOMPARE(chosen, QStringList{"BR-2"});
    // One warning from the empty picker, then a click each for open, close, open again and choose.
    QCOMPARE(cues, (QStringList{"warning", "click", "click", "click", "click"}));
    auto pictured = robot("BR-1");
    pictured.imageUrl = " http://127.0.0.1:1/images/BR-1.png ";
    QCOMPARE(picker.portraitUrl(pictured), QString("http://127.0.0.1:1/images/BR-1.png"));
    picker.markImageFailed("BR-1");
    // The failure is kept by robot id, so a new robot list must not clear it.
    picker.setRobots({robot("BR-1")});
    QVERIFY(picker.imageFailed("BR-1"));
    QCOMPARE(picker.portraitUrl(pictured), QString());  // the icon, for the rest of the picker's life
  }

  void placement_data() {
    QTest::addColumn<QRect>("trigger");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("maxHeight");
    QTest::newRow("150 px trigger: 340 px list") << QRect(200, 10, 150, 40) << QSize(1280, 800) << 200 << 340 << 360;
    QTest::newRow("300 px trigger: 440 px list") << QRect(200, 10, 300, 40) << QSize(1280, 800) << 200 << 440 << 360;
    // Left aligned at 1100, a 380 px list would end at 1480; it moves to 888 and keeps 12 px to
    // the window's edge.
    QTest::newRow("near the right edge") << QRect(1100, 10, 200, 40) << QSize(1280, 800) << 1280 - 380 - 12 << 380
                                         << 360;
    QTest::newRow("near the left edge, short window") << QRect(2, 10, 150, 40) << QSize(600, 400) << 12 << 340 << 304;
  }
  void placement() {
    QFETCH(QRect, trigger);
    QFETCH(QSize, window);
    QFETCH(int, left);
    QFETCH(int, width);
    QFETCH(int, maxHeight);
    const auto p = deck::rosterListPlacement(trigger, window);
    QCOMPARE(p.left, left);
    QCOMPARE(p.width, width);
    // QRect::bottom() is the last row inside the rectangle: y 10 and height 40 give 49. Adding 1
    // reaches the edge at 50, and the 8 px gap puts the list at 58.
    QCOMPARE(p.top, trigger.bottom() + 1 + 8);
    QCOMPARE(p.maxHeight, maxHeight);
  }
};

QTEST_GUILESS_MAIN(TestRosterPicker)
#include "test_rosterpicker.moc"
