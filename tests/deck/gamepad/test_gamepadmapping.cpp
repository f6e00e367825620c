// Gamepad mappings: the axis shaping, the tolerant reading of stored mappings, the profiles with
// their APPLY, and the drive rules on plain readings (no SDL).

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "../../support/unreadablestore.h"
#include "deck/gamepad/gamepaddrive.h"
#include "deck/gamepad/gamepadmapping.h"
#include "deck/gamepad/gamepadstore.h"
#include "store/localstore.h"

using namespace pelorin::deck::gamepad;
using pelorin::deck::DeckInputSource;

// Checks the mapping code without a pad or an event loop: single numbers go through the shaping
// and power functions, JSON goes through the fromJson readers, and stick readings are fed straight
// into a GamepadDrive whose signals are recorded. Qt Test runs each slot once per row of the slot
// with the same name plus _data, so a new case is normally just a new row. Tests share no state;
// those that need a store or a drive build their own.
class TestGamepadMapping : public QObject {
  Q_OBJECT

 private slots:
  // The rows fit (|unit| - deadZone) / (1 - deadZone), capped at 1, then blended as (1 - expo) * v
  // + expo * v³ with the sign put back. For -0.575 and a dead zone of 0.15 that is 0.425 / 0.85 =
  // 0.5, so -0.5; half expo at 0.5 gives 0.25 + 0.0625 = 0.3125.
  void shapeAxis_data() {
    QTest::addColumn<double>("unit");
    QTest::addColumn<double>("deadZone");
    QTest::addColumn<double>("expo");
    QTest::addColumn<bool>("inverted");
    QTest::addColumn<double>("shaped");
    QTest::newRow("centre") << 0.0 << 0.15 << 0.0 << false << 0.0;
    QTest::newRow("on the dead zone's edge") << 0.15 << 0.15 << 0.0 << false << 0.0;
    QTest::newRow("just past it starts from zero") << 0.16 << 0.15 << 0.0 << false << 0.01 / 0.85;
    QTest::newRow("halfway of the live range") << -0.575 << 0.15 << 0.0 << false << -0.5;
    QTest::newRow("full deflection") << 1.0 << 0.15 << 0.0 << false << 1.0;
    QTest::newRow("past full (a worn pad) is full") << 1.3 << 0.15 << 0.0 << false << 1.0;
    QTest::newRow("no dead zone, linear") << 0.3 << 0.0 << 0.0 << false << 0.3;
    QTest::newRow("full expo: cubic") << 0.5 << 0.0 << 1.0 << false << 0.125;
    QTest::newRow("half expo") << 0.5 << 0.0 << 0.5 << false << 0.3125;
    QTest::newRow("expo keeps full deflection full") << -1.0 << 0.2 << 0.7 << false << -1.0;
    QTest::newRow("inverted") << 0.3 << 0.0 << 0.0 << true << -0.3;
    QTest::newRow("inverted inside the dead zone") << -0.1 << 0.15 << 0.0 << true << 0.0;
  }
  void shapeAxis() {
    QFETCH(double, unit);
    QFETCH(double, deadZone);
    QFETCH(double, expo);
    QFETCH(bool, inverted);
    QFETCH(double, shaped);
    // The free function needs its full name because this slot hides it. A fixed tolerance is used
    // because QCOMPARE compares doubles relatively, which is too strict where 0 is expected.
    QVERIFY2(std::abs(pelorin::deck::gamepad::shapeAxis(unit, AxisShape{deadZone, expo, inverted}) - shaped) < 1e-9,
             qPrintable(QString::number(pelorin::deck::gamepad::shapeAxis(unit, AxisShape{deadZone, expo, inverted}))));
  }

  // With the default threshold of 0.5 the power runs in a line from 20 there to 100 at full,
  // whatever the sign. 0.53 gives 20 + 80 * 0.06 = 24.8, which rounds to 20.
  void powerForDeflection_data() {
    QTest::addColumn<double>("deflection");
    QTest::addColumn<int>("power");
    QTest::newRow("at the threshold") << 0.5 << 20;
    QTest::newRow("below it (the hysteresis band)") << 0.4 << 20;
    QTest::newRow("halfway") << -0.75 << 60;
    QTest::newRow("a step rounds to the nearest ten") << 0.53 << 20;
    QTest::newRow("full") << 1.0 << 100;
  }
  void powerForDeflection() {
    QFETCH(double, deflection);
    QFETCH(int, power);
    QCOMPARE(GamepadMapping{}.powerForDeflection(deflection), power);
  }

  // A signed 16-bit reading reaches one step further down than up, yet both ends must give exactly
  // one unit; dividing by 32767 alone would put the lower end slightly past -1.
  void rawReadingsSpanTheUnitRange() {
    QCOMPARE(rawToUnit(32767), 1.0);
    QCOMPARE(rawToUnit(-32768), -1.0);
    QCOMPARE(rawToUnit(0), 0.0);
  }

  // Stored mappings are read member by member; what is not a control or out of range falls back.
  void readsStoredMappings_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("expected");
    const GamepadMapping d;
    QTest::newRow("not an object") << QByteArray("[]") << QJsonDocument(d.toJson()).toJson(QJsonDocument::Compact);
    GamepadMapping clamped;
    clamped.x.deadZone = AxisShape::kMaxDeadZone;
    clamped.x.expo = 0;
    clamped.threshold = GamepadMapping::kMaxThreshold;
    clamped.hysteresis = GamepadMapping::kMaxThreshold;
    QTest::newRow("numbers clamped") << QByteArray(R"({"x":{"deadZone":4,"expo":-1},"threshold":7,"hysteresis":9})")
                                     << QJsonDocument(clamped.toJson()).toJson(QJsonDocument::Compact);
    // Buttons are judged against the drive and brake read from the same object: b is refused as
    // dead man and as a key button because it is the brake, dpup because the D-pad drives. With
    // the brake on b, a is free, so that entry falls because of its key, W.
    GamepadMapping controls;
    controls.drive = DriveInput::DPad;
    controls.brakeButton = "b";
    controls.buttonKeys.insert("x", "H");
    controls.buttonKeys.insert("y", "Q");
    controls.deflectionPower = true;
    QTest::newRow("unknown controls and keys dropped")
        << QByteArray(
               R"({"drive":"dpad","brake":"b","deadMan":"b","deflectionPower":true,"buttons":{"x":"H","y":"Q","b":"J",)"
               R"("dpup":"1","nosuch":"H","a":"W","back":"SPACE","start":"ESCAPE"}})")
        << QJsonDocument(controls.toJson()).toJson(QJsonDocument::Compact);
    GamepadMapping unknownBrake;
    QTest::newRow("a brake that is no button keeps the default, drive unknown")
        << QByteArray(R"({"brake":"zz","drive":"wheel","deadMan":7})")
        << QJsonDocument(unknownBrake.toJson()).toJson(QJsonDocument::Compact);
  }
  void readsStoredMappings() {
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, expected);
    const GamepadMapping m = GamepadMapping::fromJson(QJsonDocument::fromJson(json).object());
    // QJsonObject keeps its keys sorted, so equal mappings give equal text and a failure shows the
    // differing JSON.
    QCOMPARE(QJsonDocument(m.toJson()).toJson(QJsonDocument::Compact), expected);
    // What was read must survive writing and reading again, so a cleaned mapping doesn't change
    // further on later loads.
    QCOMPARE(GamepadMapping::fromJson(m.toJson()), m);
  }

  // Five entries leave two: the first name is trimmed, which makes the second a duplicate, and the
  // empty and numeric names are dropped. An applied name that matches no profile falls back to the
  // first one, and an empty object still yields one profile.
  void profilesAreReadTolerantly() {
    const auto p = GamepadProfiles::fromJson(
        QJsonDocument::fromJson(R"({"profiles":[{"name":"  RACE  "},{"name":"RACE"},{"name":""},{"name":3},)"
                                R"({"name":"CRAWL","mapping":{"threshold":0.8}}],"applied":"GONE"})")
            .object());
    QCOMPARE(p.profiles.size(), 2);
    QCOMPARE(p.profiles[0].name, QString("RACE"));
    QCOMPARE(p.profiles[1].mapping.threshold, 0.8);
    QCOMPARE(p.applied, QString("RACE"));
    QCOMPARE(p.live, GamepadMapping{});
    QCOMPARE(GamepadProfiles::fromJson({}).profiles.size(), 1);
  }

  void storeKeepsEditsApartFromTheLiveMapping() {
    QTemporaryDir dir;
    // Declared after the directory, so the store is destroyed before its folder is removed.
    pelorin::store::LocalStore store(dir.filePath("store.sqlite"));
    GamepadStore pads(store, "op-1");
    QSignalSpy live(&pads, &GamepadStore::liveChanged);
    GamepadMapping crawl;
    crawl.y.expo = 0.6;
    pads.setProfiles({{"DEFAULT", {}}, {"CRAWL", crawl}});
    QCOMPARE(live.size(), 0);
    QCOMPARE(pads.live(), GamepadMapping{});
    QVERIFY(!pads.apply("NOSUCH"));
    QVERIFY(pads.apply("CRAWL"));
    // One signal in total, so the refused apply above sent none.
    QCOMPARE(live.size(), 1);
    QCOMPARE(pads.live(), crawl);
    // Editing the applied profile afterwards still changes nothing that drives.
    pads.setProfiles({{"DEFAULT", {}}, {"CRAWL", {}}});
    QCOMPARE(pads.live(), crawl);
    QCOMPARE(live.size(), 1);
    QVERIFY(store.get("ostelmar.gamepadMappings.v1.op-1"));
    // The stored CRAWL is plain by now, so this only holds because the live mapping is saved apart
    // from the profiles.
    QCOMPARE(GamepadStore(store, "op-1").live(), crawl);
  }

  // DEFAULT can be applied without any setProfiles call. Apply still reports success here, while
  // nothing may appear under the key.
  void unreadableStoreIsNotOverwritten() {
    UnreadableStore u;
    GamepadStore pads(*u.store, "op-1");
    QVERIFY(pads.apply("DEFAULT"));
    QVERIFY(!u.store->get("ostelmar.gamepadMappings.v1.op-1"));
  }

  // The drive rules on plain readings: what is pressed and released, in order.
  void driveRules_data() {
    QTest::addColumn<QList<int>>("ys");  // left stick Y readings; 99999 = the pad goes, 88888 = input closes
    QTest::addColumn<QStringList>("events");
    QTest::newRow("centre, forward, centre") << QList<int>{0, -30000, 0} << QStringList{"+up", "-up"};
    QTest::newRow("arrives deflected: nothing until rest")
        << QList<int>{-30000, -31000, 0, -30000} << QStringList{"+up"};
    // A vanished pad reports a single "lost" instead of releasing each control, so no "-up" comes
    // before it.
    QTest::newRow("gone while driving") << QList<int>{0, -30000, 99999} << QStringList{"+up", "lost"};
    // Closing releases "up" at once; the next two deflected readings are ignored, 0 counts as
    // rest, and only then does 30000 press "down".
    QTest::newRow("input closes while driving, stick stays")
        << QList<int>{0, -30000, 88888, -30000, -32000, 0, 30000} << QStringList{"+up", "-up", "+down"};
  }
  void driveRules() {
    QFETCH(QList<int>, ys);
    QFETCH(QStringList, events);
    GamepadDrive drive;
    QStringList seen;
    // These connections are direct, so the list holds the signals in the exact order the drive
    // emits them.
    connect(&drive, &DeckInputSource::pressed, this,
            [&](DeckInputSource::Action, const QString& c) { seen << "+" + c; });
    connect(&drive, &DeckInputSource::released, this, [&](const QString& c) { seen << "-" + c; });
    connect(&drive, &DeckInputSource::lost, this, [&] { seen << "lost"; });
    bool first = true;
    for (int y : ys) {
      // Both markers lie outside the 16-bit range and must be caught before the cast below, which
      // would turn them into ordinary readings.
      if (y == 99999) {
        drive.padGone();
        continue;
      }
      if (y == 88888) {
        drive.inputClosed();
        continue;
      }
      PadState s;
      s.axes[1] = static_cast<qint16>(y);
      // Only the first reading counts as an arrival. Readings placed after 99999 would go to
      // update, so a row can't describe a pad plugged in again.
      if (first)
        drive.padArrived(s);
      else
        drive.update(s);
      first = false;
    }
    QCOMPARE(seen, events);
  }
};

QTEST_GUILESS_MAIN(TestGamepadMapping)
#include "test_gamepadmapping.moc"
