/*
 * Checks how a robot's control settings and media board are read from a key-value store and
 * written back, and how damaged or foreign values are handled. The first tests take the number
 * rules alone (clamping and snapping), the later ones whole records, where each unusable member
 * falls back by itself and the rest still load. Records are put into an in-memory store under
 * literal keys, then read through the functions under test; one test goes through a database file
 * and one through a store that fails to read. The last tests cover the board's preset names and
 * the table from quality level to camera quality.
 */
#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

#include "deck/brontalcontrolsettings.h"
#include "hub/controltables.h"
#include "hub/mediaboard.h"
#include "store/localstore.h"
#include "store/sessionstore.h"
#include "unreadablestore.h"

using namespace pelorin;
using deck::AuxState;
using deck::BrontalControlSettings;
using hub::MediaBoard;
using store::ReadStatus;

Q_DECLARE_METATYPE(BrontalControlSettings)
Q_DECLARE_METATYPE(MediaBoard)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

const QString kRobot = QStringLiteral("unit-7");
// The keys are spelled out in full, so a changed prefix or version in the code under test fails
// here instead of moving along unnoticed and orphaning stored records.
const QString kSettingsKey = QStringLiteral("ostelmar.brontalControlSettings.v1.unit-7");
const QString kBoardKey = QStringLiteral("ostelmar.mediaBoard.v1.unit-7");

// A stored member as the JSON value it parses to ("{\"v\": <json>}"); "<missing>" gives no member.
QJsonValue member(const QString& json) {
  // Undefined is not the same as null: a missing member takes the fallback, while null counts as 0
  // and is then clamped.
  if (json == QLatin1String("<missing>")) return QJsonValue(QJsonValue::Undefined);
  // The value is wrapped in an object because a JSON document is parsed from an object or array,
  // not from a bare 55.
  const QJsonDocument doc = QJsonDocument::fromJson(QStringLiteral("{\"v\":%1}").arg(json).toUtf8());
  // Without this check a mistyped row would give an empty object and pass for a missing member.
  Q_ASSERT(doc.isObject());
  return doc.object().value(QLatin1String("v"));
}

}  // namespace

// Each slot with a _data twin runs once per row of that twin. Many slots bear the name of the
// function they test, so the calls inside need their deck:: or hub:: prefix; without it the name
// would find the slot itself.
class TestControlSettings : public QObject {
  Q_OBJECT
 private slots:
  void clampSetting_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("expected");  // range 20..100, fallback 77
    QTest::newRow("in range") << "55" << 55;
    // Rounding comes with clamping: 49.5 becomes 50, which is within 20 to 100 and stays.
    QTest::newRow("half rounds up") << "49.5" << 50;
    QTest::newRow("above range") << "150" << 100;
    QTest::newRow("below range") << "5" << 20;
    QTest::newRow("numeric text") << "\"70\"" << 70;
    QTest::newRow("numeric text with spaces and exponent") << "\" 7e1 \"" << 70;
    // Blank text converts to 0 and is then clamped to 20; it does not count as unreadable, which
    // would give 77.
    QTest::newRow("blank text reads as 0") << "\"  \"" << 20;
    QTest::newRow("null reads as 0") << "null" << 20;
    QTest::newRow("false reads as 0") << "false" << 20;
    QTest::newRow("true reads as 1") << "true" << 20;
    QTest::newRow("missing member") << "<missing>" << 77;
    QTest::newRow("text that is not a number") << "\"fast\"" << 77;
    // Hexadecimal is not converted, otherwise this would be 64.
    QTest::newRow("hexadecimal text") << "\"0x40\"" << 77;
    QTest::newRow("infinite text") << "\"Infinity\"" << 77;
    // 1e400 is beyond the range of a double. An infinite result counts as unreadable and gives 77,
    // not the upper limit of 100.
    QTest::newRow("text overflowing to infinity") << "\"1e400\"" << 77;
    QTest::newRow("object") << "{\"v\":50}" << 77;
    QTest::newRow("array") << "[50]" << 77;
    // Still finite, so it is clamped to 100. The clamping has to come before the conversion to
    // int, as a double outside int's range has no defined result there.
    QTest::newRow("huge number") << "1e308" << 100;
  }
  void clampSetting() {
    QFETCH(QString, stored);
    QFETCH(int, expected);
    QCOMPARE(deck::clampSetting(member(stored), 20, 100, 77), expected);
  }

  void snapHeadlightPower_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("expected");  // fallback 100
    QTest::newRow("60") << "60" << 50;
    // 37.5 is 12.5 away from both 25 and 50, and the lower step wins. Rounding to a whole number
    // first would make it 38 and so 50, which is why the raw value is compared.
    QTest::newRow("tie 37.5 goes down") << "37.5" << 25;
    QTest::newRow("tie 62.5 goes down") << "62.5" << 50;
    QTest::newRow("tie 87.5 goes down") << "87.5" << 75;
    QTest::newRow("no rounding first") << "37.6" << 50;
    QTest::newRow("37") << "37" << 25;
    QTest::newRow("63") << "63" << 75;
    QTest::newRow("90") << "90" << 100;
    QTest::newRow("far above") << "1000" << 100;
    // The lowest step is 25, not 0, so negative values and null both end there.
    QTest::newRow("negative") << "-5" << 25;
    QTest::newRow("numeric text") << "\"62.5\"" << 50;
    QTest::newRow("null reads as 0") << "null" << 25;
    QTest::newRow("text that is not a number") << "\"max\"" << 100;
    QTest::newRow("missing member") << "<missing>" << 100;
  }
  void snapHeadlightPower() {
    QFETCH(QString, stored);
    QFETCH(int, expected);
    QCOMPARE(deck::snapHeadlightPower(member(stored), 100), expected);
  }

  void load_data() {
    using S = BrontalControlSettings;
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<BrontalControlSettings>("expected");
    QTest::newRow("no record") << std::optional<QString>() << S{};
    QTest::newRow("empty text") << std::optional<QString>("") << S{};
    QTest::newRow("not JSON") << std::optional<QString>("{drivePower:40") << S{};
    QTest::newRow("bare number") << std::optional<QString>("40") << S{};
    QTest::newRow("JSON null") << std::optional<QString>("null") << S{};
    // The maneuver power has no fixed fallback of its own: when absent it takes the drive power
    // loaded from the same record, here 40 and not 100.
    QTest::newRow("only drive power: maneuver inherits it")
        << std::optional<QString>(R"({"drivePower":40})") << S{.drivePower = 40, .maneuverPower = 40};
    // Null counts as 0 and is clamped to 20; the maneuver power then inherits the clamped value.
    QTest::newRow("null drive power loads as 20, maneuver too")
        << std::optional<QString>(R"({"drivePower":null})") << S{.drivePower = 20, .maneuverPower = 20};
    QTest::newRow("drive power as text, unreadable maneuver power")
        << std::optional<QString>(R"({"drivePower":"70","maneuverPower":"x"})")
        << S{.drivePower = 70, .maneuverPower = 70};
    QTest::newRow("powers clamped") << std::optional<QString>(R"({"drivePower":150,"maneuverPower":5})")
                                    << S{.drivePower = 100, .maneuverPower = 20};
    QTest::newRow("a stored 55 stays") << std::optional<QString>(R"({"drivePower":55})")
                                       << S{.drivePower = 55, .maneuverPower = 55};
    // An unknown resolution code goes back to the default of 5 instead of to the nearest code,
    // unlike the powers, which are clamped.
    QTest::newRow("resolution 6 is not a code") << std::optional<QString>(R"({"resolution":6})") << S{};
    QTest::newRow("resolution as text") << std::optional<QString>(R"({"resolution":"7"})") << S{};
    // JSON has one number type, so 8.0 is the same code as 8, whereas the text "7" in the row
    // above is refused.
    QTest::newRow("resolution 8.0") << std::optional<QString>(R"({"resolution":8.0})") << S{.resolution = 8};
    QTest::newRow("automatic low-bandwidth switch")
        << std::optional<QString>(R"({"autoLowBandwidth":true})") << S{.autoLowBandwidth = true};
    QTest::newRow("automatic switch only as a boolean")
        << std::optional<QString>(R"({"autoLowBandwidth":"true"})") << S{};
    QTest::newRow("quality level ignored") << std::optional<QString>(R"({"qualityLevel":3})") << S{};
    QTest::newRow("servo position 2 as text") << std::optional<QString>(R"({"servoPosition":"2"})") << S{};
    QTest::newRow("servo position 2") << std::optional<QString>(R"({"servoPosition":2})") << S{.servoPosition = 2};
    QTest::newRow("servo position 3") << std::optional<QString>(R"({"servoPosition":3})") << S{};
    QTest::newRow("servo angle rounded and clamped")
        << std::optional<QString>(R"({"servoAngle":200.4})") << S{.servoAngle = 180};
    QTest::newRow("standby only as a boolean") << std::optional<QString>(R"({"isFeedPaused":"true"})") << S{};
    QTest::newRow("standby") << std::optional<QString>(R"({"isFeedPaused":true})") << S{.isFeedPaused = true};
    QTest::newRow("aux state as text") << std::optional<QString>(R"({"auxState":"on"})") << S{};
    // Each switch is judged by itself: the number 1 leaves headlight2 off and the unknown laser is
    // dropped, while the two real booleans are kept.
    QTest::newRow("aux state members only as booleans")
        << std::optional<QString>(R"({"auxState":{"headlight1":true,"headlight2":1,"auxlight2":true,"laser":true}})")
        << S{.auxState = {.headlight1 = true, .auxlight2 = true}};
    // 60 snaps to 50, and the text that is not a number leaves the second headlight at its default
    // of 100.
    QTest::newRow("headlight powers snapped")
        << std::optional<QString>(R"({"headlight1Power":60,"headlight2Power":"bright"})") << S{.headlight1Power = 50};
    QTest::newRow("audio switches only as booleans")
        << std::optional<QString>(R"({"microphoneEnabled":"true","speakerEnabled":true,"speakerVolume":101})")
        << S{.speakerEnabled = true, .speakerVolume = 100};
    // Out-of-range values go to the nearest end, 9 to 4 and 0 to 1, and not to the default.
    QTest::newRow("preset and colour clamped")
        << std::optional<QString>(R"({"light1Preset":9,"light2Color":0})") << S{.light1Preset = 4, .light2Color = 1};
    QTest::newRow("unknown members dropped")
        << std::optional<QString>(R"({"turbo":true,"light2Color":6})") << S{.light2Color = 6};
  }
  void load() {
    QFETCH(std::optional<QString>, stored);
    QFETCH(BrontalControlSettings, expected);
    store::SessionStore s;
    if (stored) s.set(kSettingsKey, *stored);
    const auto loaded = deck::loadControlSettings(s, kRobot);
    // The records are compared as JSON text so that a failing row prints both sides.
    QCOMPARE(loaded.value.toJsonText(), expected.toJsonText());
    // Found means only that something was stored: the broken text of the "not JSON" row loads as
    // defaults and still reports Found.
    QCOMPARE(loaded.status, stored ? ReadStatus::Found : ReadStatus::Missing);
  }

  void saveWritesEveryFieldInOrderUnderTheRobotsKey() {
    store::SessionStore s;
    // An old record with a different quality level and an unknown member. Loading and saving it
    // writes level 8, drops turbo and fills in every missing field with its default.
    s.set(kSettingsKey, R"({"qualityLevel":3,"turbo":true})");
    deck::saveControlSettings(s, kRobot, deck::loadControlSettings(s, kRobot).value);
    QCOMPARE(*s.get(kSettingsKey),
             QStringLiteral(R"({"qualityLevel":8,"resolution":5,"drivePower":100,"maneuverPower":100,)"
                            R"("servoPosition":1,"servoAngle":90,"isFeedPaused":false,)"
                            R"("auxState":{"headlight1":false,"headlight2":false,"auxlight1":false,"auxlight2":false},)"
                            R"("headlight1Power":100,"headlight2Power":100,"microphoneEnabled":false,)"
                            R"("speakerEnabled":false,"speakerVolume":50,"light1Preset":1,"light2Color":1,)"
                            R"("autoLowBandwidth":false})"));

    // The id goes into the key exactly as the roster gives it.
    const QString oddId = QStringLiteral("Unit 7.β/2");
    // The space, the dot, the Greek letter and the slash must not be escaped or replaced, or the
    // record would be looked for under another key.
    deck::saveControlSettings(s, oddId, BrontalControlSettings{});
    QVERIFY(s.get(QStringLiteral("ostelmar.brontalControlSettings.v1.Unit 7.β/2")));
  }

  void recordSurvivesTheRealStore() {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/local-store.sqlite");
    // Every value set here differs from its default, so a field lost on the way shows up. The
    // zeros for angle and volume also prove that a stored 0 is not taken for a missing member.
    const BrontalControlSettings changed{.resolution = 7,
                                         .drivePower = 60,
                                         .maneuverPower = 30,
                                         .servoPosition = 2,
                                         .servoAngle = 0,
                                         .isFeedPaused = true,
                                         .auxState = {.headlight2 = true, .auxlight1 = true},
                                         .headlight1Power = 25,
                                         .headlight2Power = 75,
                                         .microphoneEnabled = true,
                                         .speakerEnabled = true,
                                         .speakerVolume = 0,
                                         .light1Preset = 3,
                                         .light2Color = 6};
    {
      // The inner scope destroys the first store before the second opens the same path, so what is
      // read back comes from the file. A new, empty database reports Missing, not Failed.
      store::LocalStore s(path);
      QCOMPARE(deck::loadControlSettings(s, kRobot).status, ReadStatus::Missing);
      deck::saveControlSettings(s, kRobot, changed);
    }
    store::LocalStore reopened(path);
    const auto loaded = deck::loadControlSettings(reopened, kRobot);
    QCOMPARE(loaded.status, ReadStatus::Found);
    QVERIFY(loaded.value == changed);
    QVERIFY(deck::isFeedPausedFor(reopened, kRobot));
  }

  // A store that cannot be read may still hold the record: the load says so, so the deck does
  // not normalise the defaults over it when it opens.
  void unreadableStoreGivesDefaultsAndSaysSo() {
    UnreadableStore broken;
    const auto loaded = deck::loadControlSettings(*broken.store, kRobot);
    QCOMPARE(loaded.status, ReadStatus::Failed);
    QVERIFY(loaded.readFailed());
    QVERIFY(loaded.value == BrontalControlSettings{});
    // These two calls return no read status, so a failed read looks just like nothing stored: not
    // paused, and no board detected.
    QVERIFY(!deck::isFeedPausedFor(*broken.store, kRobot));
    QCOMPARE(hub::readMediaBoard(*broken.store, kRobot), MediaBoard::Undetected);
  }

  // Only a boolean true in a top-level object counts as paused; everything else, text and numbers
  // included, means not paused.
  void isFeedPausedFor_data() {
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<bool>("paused");
    QTest::newRow("no record") << std::optional<QString>() << false;
    QTest::newRow("boolean true") << std::optional<QString>(R"({"isFeedPaused":true})") << true;
    // The flag is read independently of its neighbours, so damaged members beside it do not hide a
    // paused feed.
    QTest::newRow("true beside unreadable members")
        << std::optional<QString>(R"({"isFeedPaused":true,"drivePower":"fast","auxState":7})") << true;
    QTest::newRow("text true") << std::optional<QString>(R"({"isFeedPaused":"true"})") << false;
    QTest::newRow("number 1") << std::optional<QString>(R"({"isFeedPaused":1})") << false;
    QTest::newRow("false") << std::optional<QString>(R"({"isFeedPaused":false})") << false;
    // The closing brace is left out on purpose: a cut-off record gives false even though the flag
    // itself can be made out.
    QTest::newRow("not JSON") << std::optional<QString>(R"({"isFeedPaused":true)") << false;
    QTest::newRow("array") << std::optional<QString>(R"([{"isFeedPaused":true}])") << false;
  }
  void isFeedPausedFor() {
    QFETCH(std::optional<QString>, stored);
    QFETCH(bool, paused);
    store::SessionStore s;
    if (stored) s.set(kSettingsKey, *stored);
    QCOMPARE(deck::isFeedPausedFor(s, kRobot), paused);
  }

  void isControlSettingsChange_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("changes");
    QTest::newRow("a robot's settings") << kSettingsKey << true;
    // A null key stands for the whole store being cleared, which affects the settings too and so
    // must count as a change.
    QTest::newRow("store cleared") << QString() << true;
    QTest::newRow("the media board") << kBoardKey << false;
    // The version is part of the match, so records of another version do not trigger a reload.
    QTest::newRow("another version") << "ostelmar.brontalControlSettings.v2.unit-7" << false;
  }
  void isControlSettingsChange() {
    QFETCH(QString, key);
    QFETCH(bool, changes);
    QCOMPARE(deck::isControlSettingsChange(key), changes);
  }

  // The board is stored as bare text and matched exactly. Capitals, or quotes as JSON would add
  // them, make it undetected.
  void readMediaBoard_data() {
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<MediaBoard>("board");
    QTest::newRow("p4") << std::optional<QString>("p4") << MediaBoard::P4;
    QTest::newRow("s3") << std::optional<QString>("s3") << MediaBoard::S3;
    QTest::newRow("capital P4") << std::optional<QString>("P4") << MediaBoard::Undetected;
    QTest::newRow("JSON text") << std::optional<QString>("\"p4\"") << MediaBoard::Undetected;
    QTest::newRow("empty") << std::optional<QString>("") << MediaBoard::Undetected;
    QTest::newRow("missing") << std::optional<QString>() << MediaBoard::Undetected;
  }
  void readMediaBoard() {
    QFETCH(std::optional<QString>, stored);
    QFETCH(MediaBoard, board);
    store::SessionStore s;
    if (stored) s.set(kBoardKey, *stored);
    QCOMPARE(hub::readMediaBoard(s, kRobot), board);
  }

  void writeMediaBoardStoresPlainText() {
    store::SessionStore s;
    // The flag says whether the board is a P4; false is stored as "s3", so after a write the board
    // no longer reads as undetected.
    hub::writeMediaBoard(s, kRobot, true);
    QCOMPARE(*s.get(kBoardKey), QStringLiteral("p4"));
    hub::writeMediaBoard(s, kRobot, false);
    QCOMPARE(*s.get(kBoardKey), QStringLiteral("s3"));
    QCOMPARE(hub::readMediaBoard(s, kRobot), MediaBoard::S3);
  }

  // A preset counts as P4 when it contains "p4" or "brontal_v05" anywhere, in any case.
  void isP4BoardPreset_data() {
    QTest::addColumn<QString>("preset");
    QTest::addColumn<bool>("p4");
    QTest::newRow("p4") << "p4" << true;
    QTest::newRow("capital P4 inside a name") << "esp32-P4-devkit" << true;
    // There is no "p4" in this name, so only the second pattern can match it.
    QTest::newRow("brontal_v05 in any case") << "BRONTAL_V05-rev2" << true;
    QTest::newRow("s3 board") << "esp32-s3" << false;
    QTest::newRow("another brontal") << "brontal_v06" << false;
    QTest::newRow("split p 4") << "p 4" << false;
    QTest::newRow("empty") << "" << false;
  }
  void isP4BoardPreset() {
    QFETCH(QString, preset);
    QFETCH(bool, p4);
    QCOMPARE(hub::isP4BoardPreset(preset), p4);
  }

  // A higher level gives a lower quality number: level 1 is 40 and level 10 is 12. Levels are
  // rounded to a whole number and held within 1 to 10.
  void cameraQualityForLevel_data() {
    QTest::addColumn<double>("level");
    QTest::addColumn<int>("quality");
    QTest::newRow("level 1") << 1.0 << 40;
    QTest::newRow("fixed level 8") << 8.0 << 18;
    QTest::newRow("level 10") << 10.0 << 12;
    // 7.5 rounds to level 8 and gives 18, while 7.49 rounds to level 7 and gives 21.
    QTest::newRow("7.5 rounds up") << 7.5 << 18;
    QTest::newRow("7.49 rounds down") << 7.49 << 21;
    QTest::newRow("below range") << 0.0 << 40;
    QTest::newRow("above range") << 11.0 << 12;
    // Infinity can be ordered, so it is held at level 10. NaN compares false with everything and
    // cannot be clamped; it gets 18, the same as level 8.
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 12;
    QTest::newRow("not a number") << std::nan("") << 18;
  }
  void cameraQualityForLevel() {
    QFETCH(double, level);
    QFETCH(int, quality);
    QCOMPARE(hub::cameraQualityForLevel(level), quality);
  }
};

// No widgets are used here, so the tests run on a core application and need no display.
QTEST_GUILESS_MAIN(TestControlSettings)
#include "test_controlsettings.moc"
