// When the hub link takes the robot as online: a table of message sequences on virtual time.

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "hub/robotpresence.h"
#include "hub/telemetrysnapshot.h"

using namespace pelorin::hub;

namespace {

// The JSON rows below spell this id out again, so the two must change together.
const QString kRobot = QStringLiteral("BR-1");

}  // namespace

// Both tests build a fresh RobotPresence for each row and pass JSON through decodeTelemetry, so
// the decoding of ids and seq is checked along with the presence rules.
class TestRobotPresence : public QObject {
  Q_OBJECT
 private slots:
  void rules_data() {
    // "+MS" moves time on; "status:TEXT" is a status message; "down" and "up" change the connection;
    // "reset" is a disconnect; anything else is a telemetry message as JSON.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("online");
    // Kept apart from the final state because a row may go online and drop again: "other status"
    // ends offline with a count of 1.
    QTest::addColumn<int>("wentOnline");  // how many times the online actions would run

    const QString a = R"({"brontal_id":"BR-1","seq":1})";
    const QString b = R"({"brontal_id":"BR-1","seq":2})";
    QTest::newRow("two seq at once") << QStringList{a, b} << true << 1;
    QTest::newRow("5000 ms apart") << QStringList{a, "+5000", b} << true << 1;
    QTest::newRow("5001 ms apart") << QStringList{a, "+5001", b} << false << 0;
    // Here b arrives at 1,005,001, too late to pair with a, but is itself remembered. The last
    // message comes 1 ms after it with seq 1 against 2, so the pair needs different numbers, not
    // rising ones.
    QTest::newRow("5001 then 1 ms") << QStringList{a, "+5001", b, "+1", a} << true << 1;
    QTest::newRow("same seq twice") << QStringList{a, "+10", a, "+10", a} << false << 0;
    QTest::newRow("no seq") << QStringList{R"({"brontal_id":"BR-1"})", R"({"brontal_id":"BR-1"})"} << false << 0;
    QTest::newRow("a message without seq breaks the pair")
        << QStringList{a, R"({"brontal_id":"BR-1"})", b} << false << 0;
    QTest::newRow("seq as text") << QStringList{R"({"brontal_id":"BR-1","seq":"1"})",
                                                R"({"brontal_id":"BR-1","seq":"2"})"}
                                 << false << 0;
    // 1.5 is not taken as a seq, so b finds nothing to pair with.
    QTest::newRow("fractional seq") << QStringList{R"({"brontal_id":"BR-1","seq":1.5})", b} << false << 0;
    QTest::newRow("naming no robot") << QStringList{R"({"seq":1})", R"({"seq":2})"} << false << 0;
    QTest::newRow("naming another robot")
        << QStringList{R"({"robot_id":"BR-9","seq":1})", R"({"robot_id":"BR-9","seq":2})"} << false << 0;
    // One matching id is not enough when another field names a different robot.
    QTest::newRow("naming both") << QStringList{R"({"brontal_id":"BR-1","robot_id":"BR-9","seq":1})",
                                                R"({"brontal_id":"BR-1","robot_id":"BR-9","seq":2})"}
                                 << false << 0;
    QTest::newRow("nested id counts") << QStringList{R"({"seq":1,"data":{"robotId":"BR-1"}})",
                                                     R"({"seq":2,"data":{"robotId":"BR-1"}})"}
                                      << true << 1;
    QTest::newRow("while disconnected") << QStringList{"down", a, b} << false << 0;
    QTest::newRow("status online") << QStringList{"status:online"} << true << 1;
    QTest::newRow("repeated online runs the actions once")
        << QStringList{"status:online", "status:online", a, b, "status:online"} << true << 1;
    QTest::newRow("other status") << QStringList{"status:online", "status:maintenance"} << false << 1;
    QTest::newRow("status forgets the remembered seq") << QStringList{a, "status:offline", b} << false << 0;
    // The count is 2: once for the status message, once for the pair a, b after the offline
    // status.
    QTest::newRow("back online by telemetry after offline")
        << QStringList{"status:online", "status:offline", a, b} << true << 2;
    QTest::newRow("reset forgets") << QStringList{a, "reset", b} << false << 0;
  }
  void rules() {
    QFETCH(QStringList, steps);
    QFETCH(bool, online);
    QFETCH(int, wentOnline);
    RobotPresence presence(kRobot);
    qint64 now = 1'000'000;
    bool connected = true;
    int count = 0;
    for (const QString& step : steps) {
      // Set back to None for each step, so a step that only moves time or the connection cannot
      // count an earlier WentOnline again.
      RobotPresence::Change change = RobotPresence::Change::None;
      if (step.startsWith('+')) {
        now += step.mid(1).toLongLong();
      } else if (step == "down" || step == "up") {
        connected = step == "up";
      } else if (step == "reset") {
        presence.reset();
      } else if (step.startsWith("status:")) {
        // Only the exact text "online" gives true; "maintenance" is handled just like "offline".
        change = presence.onStatus(step.mid(7) == "online");
      } else {
        // Text that does not parse as a JSON object becomes an empty map, so a mistyped step acts
        // as a message without id or seq instead of failing the row.
        const QVariant payload = QJsonDocument::fromJson(step.toUtf8()).object().toVariantMap();
        change = presence.onTelemetry(decodeTelemetry(payload), now, connected);
      }
      if (change == RobotPresence::Change::WentOnline) ++count;
    }
    QCOMPARE(presence.isOnline(), online);
    QCOMPARE(count, wentOnline);
  }

  // Readings are shown only while online, from messages naming this robot or none.
  void applies_data() {
    QTest::addColumn<bool>("online");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("applies");
    QTest::newRow("this robot, online") << true << R"({"brontal_id":"BR-1"})" << true;
    QTest::newRow("no robot, online") << true << R"({"temperature":3})" << true;
    QTest::newRow("another robot, online") << true << R"({"robotId":"BR-2"})" << false;
    QTest::newRow("this robot, offline") << false << R"({"brontal_id":"BR-1"})" << false;
    QTest::newRow("no robot, offline") << false << R"({"temperature":3})" << false;
  }
  void applies() {
    QFETCH(bool, online);
    QFETCH(QString, message);
    QFETCH(bool, applies);
    RobotPresence presence(kRobot);
    // A status message sets the wanted state in one call, where telemetry would need two messages
    // with different seq.
    presence.onStatus(online);
    const QVariant payload = QJsonDocument::fromJson(message.toUtf8()).object().toVariantMap();
    QCOMPARE(presence.applies(decodeTelemetry(payload)), applies);
  }
};

QTEST_GUILESS_MAIN(TestRobotPresence)
#include "test_robotpresence.moc"
