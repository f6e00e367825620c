/*
 * Checks the JSON readers that let stored data of the wrong type or range end in a usable value: a
 * fallback for a wrong type, the nearest limit for a number out of range. The rounding and parsing
 * tests run over tables of rows; typedReaders() covers the rest directly.
 */
#include <QJsonDocument>
#include <QtTest>

#include "store/jsonread.h"

namespace json = pelorin::store::json;

class TestJsonRead : public QObject {
  Q_OBJECT
 private slots:
  void roundedInt_data() {
    QTest::addColumn<QString>("member");
    QTest::addColumn<int>("expected");
    QTest::newRow("half rounds up") << "49.5" << 50;
    // Clamping to 0 would hide a result of -1 here, so the rounding of negative halves is really
    // settled by roundHalfUp(-2.5) in typedReaders().
    QTest::newRow("negative half rounds up") << "-0.5" << 0;
    QTest::newRow("above range") << "150" << 100;
    QTest::newRow("below range") << "-3" << 0;
    QTest::newRow("text is not a number") << "\"50\"" << 77;
    QTest::newRow("null") << "null" << 77;
    QTest::newRow("boolean") << "true" << 77;
    // Far beyond int, so the limit must be applied before the conversion.
    QTest::newRow("huge number") << "1e308" << 100;
    QTest::newRow("array") << "[5]" << 77;
  }
  void roundedInt() {
    QFETCH(QString, member);
    QFETCH(int, expected);
    const auto obj = json::parseObject("{\"v\":" + member + "}");
    QVERIFY(obj.has_value());
    // The fallback 77 differs from every expected number in the table, so a row shows whether it
    // was used.
    QCOMPARE(json::roundedInt(obj->value("v"), 77, 0, 100), expected);
  }

  void parseObjectRefusesNonObjects_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isObject");
    QTest::newRow("object") << "{\"a\":1}" << true;
    QTest::newRow("array") << "[1]" << false;
    QTest::newRow("number") << "5" << false;
    QTest::newRow("broken") << "{\"a\":" << false;
    QTest::newRow("empty") << "" << false;
  }
  void parseObjectRefusesNonObjects() {
    QFETCH(QString, text);
    QFETCH(bool, isObject);
    QCOMPARE(json::parseObject(text).has_value(), isObject);
  }

  void typedReaders() {
    QCOMPARE(json::boolean(QJsonValue("true"), false), false);
    QCOMPARE(json::boolean(QJsonValue(true), false), true);
    QCOMPARE(json::text(QJsonValue(5), "d"), QString("d"));
    // An empty string is still text and is kept; only another type gives the default.
    QCOMPARE(json::text(QJsonValue(""), "d"), QString(""));
    QVERIFY(!json::nonEmptyText(QJsonValue("   ")));
    QCOMPARE(json::clampedNumber(QJsonValue(1.7), 0, 0, 1), 1.0);
    QCOMPARE(json::roundHalfUp(2.5), 3.0);
    QCOMPARE(json::roundHalfUp(-2.5), -2.0);
  }
};

QTEST_GUILESS_MAIN(TestJsonRead)
#include "test_jsonread.moc"
