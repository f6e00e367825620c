// The head-up display's texts and measures, the crew chat and the speaker sound library: peer
// numbers of any size never crash or overflow.

#include <QtTest>

#include <cmath>
#include <limits>

#include "core/clock.h"
#include "deck/crewchat.h"
#include "deck/hudformat.h"
#include "deck/speakersoundlibrary.h"

using namespace pelorin;
using namespace pelorin::deck;
using hub::MediaBoard;

// Feeds fixed inputs to the display's formatters, the chat and the sound list and compares exact
// results. Uptime and temperature are table-driven: QtTest runs the slot ending in _data first,
// then the matching slot once per row, which fetches its columns by name. The other slots hold
// their cases inline. No state passes between slots, so they can run alone or in any order.
class TestHudFormat : public QObject {
  Q_OBJECT

 private slots:
  void uptime_data() {
    QTest::addColumn<double>("ms");
    QTest::addColumn<QString>("text");
    // 90061000 ms is 86400000 + 3600000 + 60000 + 1000. Three units show at most, so with a day
    // present the second is dropped.
    QTest::newRow("1 day 1 hour 1 minute 1 second") << 90061000.0 << "1D 1H 1M";
    QTest::newRow("1 hour 1 minute 1 second") << 3661000.0 << "1H 1M 1S";
    QTest::newRow("61 seconds") << 61000.0 << "1M 1S";
    // Zero is a known reading and keeps both units, unlike the "--" of unusable input.
    QTest::newRow("zero") << 0.0 << "0M 0S";
    QTest::newRow("negative") << -1.0 << "--";
    QTest::newRow("not a number") << std::nan("") << "--";
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "--";
    // 1e300 fits no integer type, and converting it unchecked would be undefined, so the cap has
    // to come first.
    QTest::newRow("huge: days capped") << 1e300 << "999999D 23H 59M";
  }
  void uptime() {
    QFETCH(double, ms);
    QFETCH(QString, text);
    QCOMPARE(hud::formatUptime(ms), text);
  }

  void temperature_data() {
    QTest::addColumn<double>("celsius");
    QTest::addColumn<double>("arc");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QString>("text");
    // The arc stops at 60 while the text keeps the real value.
    QTest::newRow("75 lights the whole arc black") << 75.0 << 60.0 << "#000000"
                                                   << "75.0";
    QTest::newRow("13.9") << 13.9 << 13.9 << "#00d4ff"
                          << "13.9";
    QTest::newRow("14") << 14.0 << 14.0 << "#00ff88"
                        << "14.0";
    // Only the text is rounded, to 40.0; the arc keeps 39.99.
    QTest::newRow("39.99") << 39.99 << 39.99 << "#f0c575"
                           << "40.0";
    QTest::newRow("53") << 53.0 << 53.0 << "#ff4757"
                        << "53.0";
    QTest::newRow("below zero") << -12.0 << 0.0 << "#00d4ff"
                                << "-12.0";
    QTest::newRow("absurd") << 1e12 << 60.0 << "#000000"
                            << "9999.9";
  }
  void temperature() {
    QFETCH(double, celsius);
    QFETCH(double, arc);
    QFETCH(QString, colour);
    QFETCH(QString, text);
    // QCOMPARE allows doubles a tiny relative difference, so an expected 0, as for -12, is met
    // only by zero.
    QCOMPARE(hud::temperatureArc(celsius), arc);
    QCOMPARE(hud::temperatureColour(celsius).name(), colour);
    QCOMPARE(hud::formatTemperature(celsius), text);
  }

  void readouts() {
    QCOMPARE(hud::formatCurrent(1.234), QString("1.23"));
    QCOMPARE(hud::formatCurrent(std::nullopt), QString("--"));
    QCOMPARE(hud::formatCurrent(1e200), QString("9999.99"));
    QCOMPARE(hud::formatVoltage(11.66), QString("11.7"));
    QCOMPARE(hud::batterySegments(12), 10);
    QCOMPARE(hud::batteryTone(7), hud::BatteryTone::Green);
    QCOMPARE(hud::batteryTone(4), hud::BatteryTone::Amber);
    QCOMPARE(hud::batteryTone(1), hud::BatteryTone::Red);
    QCOMPARE(hud::batteryTone(0), hud::BatteryTone::Unlit);
    QCOMPARE(hud::wifiBars(true, -50.0), 5);
    QCOMPARE(hud::wifiBars(true, -60.0), 4);
    QCOMPARE(hud::wifiBars(true, -80.5), 1);
    // A strong signal counts for nothing while disconnected.
    QCOMPARE(hud::wifiBars(false, -40.0), 0);
    QCOMPARE(hud::wifiBars(std::nullopt, std::nullopt), 0);
    // The half goes up to -57; rounding away from zero would give -58.
    QCOMPARE(hud::formatRssi(-57.5), QString("-57 dBm"));
    // Epoch 0 is midnight UTC and Bangkok is UTC+7, whatever the machine's own time zone.
    QCOMPARE(hud::formatBangkokTime(0), QString("07:00:00"));
  }

  void bezel() {
    QCOMPARE(hud::bezelRatio(std::nullopt, MediaBoard::P4, 5), 16.0 / 9.0);
    QCOMPARE(hud::bezelRatio(std::nullopt, MediaBoard::S3, 7), 1.5);
    QCOMPARE(hud::bezelRatio(std::nullopt, MediaBoard::Undetected, 8), 4.0 / 3.0);
    // A known ratio wins over the board's default of 16:9.
    QCOMPARE(hud::bezelRatio(2.0, MediaBoard::P4, 5), 2.0);
    QVERIFY(!hud::ratioOf(QSize(0, 0)));
    QVERIFY(!hud::ratioOf(QSize(640, 0)));
    // Height is the limit: 500 * 4 / 3 = 666.67, cut to 666.
    QCOMPARE(hud::fitAspect(QSize(1000, 500), 4.0 / 3.0), QSize(666, 500));
    // QSize() is -1 x -1, so an empty area must give an invalid size, not 0 x 0.
    QCOMPARE(hud::fitAspect(QSize(0, 500), 4.0 / 3.0), QSize());
  }

  // ------------------------------------------------------------------------------ crew chat

  void chat() {
    core::ManualClock clock;
    CrewChat chat(clock);
    QCOMPARE(chat.countText("crew"), QString("03"));
    QCOMPARE(chat.countText("local"), QString("02"));
    QCOMPARE(chat.placeholder(), QString("MESSAGE CREW CHANNEL"));
    QVERIFY(!chat.send("   "));
    QVERIFY(chat.selectChannel("local"));
    QCOMPARE(chat.composerName(), QString("Message local channel"));
    QVERIFY(chat.send("  copy that  "));
    // The clock never advances here, so ids built from the time alone would collide.
    QVERIFY(chat.send("again"));  // the same millisecond
    const auto local = chat.messagesOf("local");
    // Two messages were there from the start, so the sent ones are at index 2 and 3.
    QCOMPARE(local.size(), 4);
    QCOMPARE(local[2].body, QString("copy that"));
    QCOMPARE(local[2].author, QString("YOU"));
    QCOMPARE(local[2].callsign, QString("DECK // OPERATOR"));
    QVERIFY(local[2].id.startsWith("local-"));
    QVERIFY(local[2].id != local[3].id);
    QVERIFY(!chat.selectChannel("nope"));
  }

  void soundLibrary() {
    const auto& lib = speakerSoundLibrary();
    QCOMPARE(lib.size(), 13);
    QCOMPARE(lib.first().label, QString("click"));
    QCOMPARE(lib[2].file, QString("/assets/sound/phone.mp3"));
    QCOMPARE(lib.last().label, QString("wap7"));
    // Every entry is one of the application's own assets.
    const QString root = qEnvironmentVariable("PELORIN_TEST_SOURCE_DIR") + "/resources";
    // Each file path starts with a slash and is appended to the root as it is.
    for (const auto& s : lib) QVERIFY2(QFile::exists(root + s.file), qPrintable(s.file));
  }
};

QTEST_GUILESS_MAIN(TestHudFormat)
#include "test_hudformat.moc"
