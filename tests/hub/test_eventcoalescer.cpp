// Telemetry coalesced before it is parsed: which packets wait, which take a waiting one's place,
// and that nothing else is held or overtaken.
#include <QtTest>

#include "core/clock.h"
#include "hub/socketio/eventcoalescer.h"

using pelorin::core::ManualClock;
using pelorin::sio::EventCoalescer;

namespace {

QByteArray telemetry(int rssi, const QByteArray& extra = {}) {
  return "2[\"brontal_telemetry\",{\"brontal_id\":\"BR-1\",\"seq\":" + QByteArray::number(rssi + 1000) +
         ",\"wifi_rssi_dbm\":" + QByteArray::number(rssi) + ",\"network_connected\":true" + extra + "}]";
}

struct Rig {
  ManualClock clock{0};
  QList<QByteArray> passed;
  QList<qint64> passedAt;
  EventCoalescer coalescer;
  Rig()
      : coalescer({QStringLiteral("brontal_telemetry")}, 100, clock, [this](const QByteArray& d, bool) { pass(d); }) {}
  void pass(const QByteArray& d) {
    passed.append(d);
    passedAt.append(clock.nowMs());
  }
  void at(qint64 ms, const QByteArray& data, bool binary = false) {
    clock.advance(ms - clock.nowMs());
    coalescer.add(data, binary);
  }
};

}  // namespace

class TestEventCoalescer : public QObject {
  Q_OBJECT
 private slots:
  // 50 Hz for a second: one per window goes on, always the newest, never later than the window.
  void fastStreamOncePerWindow() {
    Rig rig;
    for (int i = 0; i < 50; ++i) rig.at(i * 20, telemetry(-50 - i % 7));
    rig.clock.advance(200);
    QVERIFY2(rig.passed.size() <= 11 && rig.passed.size() >= 10, qPrintable(QString::number(rig.passed.size())));
    QCOMPARE(rig.passed.first(), telemetry(-50));  // the first after a quiet window at once
    QCOMPARE(rig.passedAt.first(), 0);
    QCOMPARE(rig.passed.last(), telemetry(-50 - 49 % 7));  // the newest in the end
    for (int i = 1; i < rig.passedAt.size(); ++i) QCOMPARE(rig.passedAt[i] - rig.passedAt[i - 1], 100);
    QCOMPARE(rig.coalescer.isHolding(), false);
  }

  // A packet of another shape, or any other packet, sends the waiting one on first: nothing that
  // says something the newest does not is dropped, and nothing overtakes.
  void otherPacketsSendTheWaitingOneFirst_data() {
    QTest::addColumn<QByteArray>("other");
    QTest::addColumn<bool>("held");  // the other packet waits in turn (telemetry of another shape)
    QTest::newRow("telemetry with a field more")
        << telemetry(-60, ",\"audio\":{\"speaker_output_volume_percent\":35}") << true;
    QTest::newRow("telemetry with a flag changed") << telemetry(-60).replace("true", "false") << true;
    QTest::newRow("telemetry naming another robot") << telemetry(-60).replace("BR-1", "BR-2") << true;
    QTest::newRow("a status") << QByteArray(R"(2["brontal_status",{"brontal_id":"BR-1","status":"offline"}])") << false;
    QTest::newRow("an acknowledgement") << QByteArray(R"(31[{"ok":true}])") << false;
    QTest::newRow("telemetry asking for an acknowledgement")
        << QByteArray(R"(27["brontal_telemetry",{"wifi_rssi_dbm":-1}])") << false;
  }
  void otherPacketsSendTheWaitingOneFirst() {
    QFETCH(QByteArray, other);
    QFETCH(bool, held);
    Rig rig;
    rig.at(0, telemetry(-50));
    rig.at(20, telemetry(-51));
    QCOMPARE(rig.passed.size(), 1);
    rig.at(40, other);
    const QList<QByteArray> sent = held ? QList<QByteArray>{telemetry(-51)} : QList<QByteArray>{telemetry(-51), other};
    QCOMPARE(rig.passed.mid(1), sent);
    QCOMPARE(rig.passedAt.last(), 40);
    rig.at(60, telemetry(-52));
    rig.clock.advance(300);
    QCOMPARE(rig.passed, (QList<QByteArray>{telemetry(-50), telemetry(-51), other, telemetry(-52)}));
  }

  // Never held: other events, binary frames, other namespaces.
  void untouched_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("binary");
    QTest::newRow("another event") << QByteArray(R"(2["deck:video",{"data":[1,2]}])") << false;
    QTest::newRow("binary frame") << QByteArray("\x01\x02", 2) << true;
    QTest::newRow("another namespace") << QByteArray(R"(2/fleet,["brontal_telemetry",{}])") << false;
    QTest::newRow("escaped name") << QByteArray(R"(2["brontal_telemetry\u0000",{}])") << false;
  }
  void untouched() {
    QFETCH(QByteArray, data);
    QFETCH(bool, binary);
    Rig rig;
    for (int i = 0; i < 5; ++i) rig.at(i * 10, data, binary);
    QCOMPARE(rig.passed.size(), 5);
  }

  void shapes_data() {
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("numbers differ") << QByteArray(R"({"a":1.5,"b":-3e2})") << QByteArray(R"({"a":22,"b":7})") << true;
    QTest::newRow("digits in keys") << QByteArray(R"({"x1":1})") << QByteArray(R"({"x2":1})") << false;
    QTest::newRow("numbers in texts") << QByteArray(R"({"t":"33.1"})") << QByteArray(R"({"t":"33.2"})") << false;
    QTest::newRow("number against null") << QByteArray(R"({"r":-50})") << QByteArray(R"({"r":null})") << false;
    QTest::newRow("true against false") << QByteArray(R"({"c":true})") << QByteArray(R"({"c":false})") << false;
    QTest::newRow("escaped quote") << QByteArray("{\"t\":\"a\\\"1\"}") << QByteArray("{\"t\":\"a\\\"2\"}") << false;
    QTest::newRow("key added") << QByteArray(R"({"a":1})") << QByteArray(R"({"a":1,"b":2})") << false;
  }
  void shapes() {
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, same);
    QCOMPARE(EventCoalescer::shapeOf(a) == EventCoalescer::shapeOf(b), same);
  }

  // A new connection drops what waits from the old one and starts the windows afresh.
  void resetDropsTheWaitingOne() {
    Rig rig;
    rig.at(0, telemetry(-50));
    rig.at(20, telemetry(-51));
    rig.coalescer.reset();
    rig.clock.advance(500);
    QCOMPARE(rig.passed, QList<QByteArray>{telemetry(-50)});
    rig.at(600, telemetry(-52));
    QCOMPARE(rig.passed.size(), 2);
  }
};

QTEST_GUILESS_MAIN(TestEventCoalescer)
#include "test_eventcoalescer.moc"
