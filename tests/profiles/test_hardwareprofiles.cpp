/*
 * Checks the rules that decide what a hardware profile may be used for, and how lists of profiles
 * and control bindings are read from JSON. The inputs are JSON texts turned into values by one
 * helper, then passed to the fromJson functions, which skip unusable entries instead of failing as
 * a whole. The last test ties the generated headlight ids to the catalogue of built-in controls.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include "profiles/activehardwareprofiles.h"
#include "profiles/builtincontrols.h"
#include "profiles/controlprofilebindings.h"
#include "profiles/hardwareprofile.h"

using namespace pelorin::profiles;

namespace {

// Wraps the text in an array and takes the element out again, because QJsonDocument may refuse a
// bare text or number at the top level. Malformed JSON in a test row trips the assertion in debug
// builds.
QJsonValue parse(const QString& json) {
  const QJsonDocument doc = QJsonDocument::fromJson(QStringLiteral("[%1]").arg(json).toUtf8());
  Q_ASSERT(doc.isArray());
  return doc.array().at(0);
}

QStringList ids(const QList<HardwareProfile>& profiles) {
  QStringList out;
  for (const HardwareProfile& p : profiles) out << p.id();
  return out;
}

}  // namespace

class TestHardwareProfiles : public QObject {
  Q_OBJECT
 private slots:
  // The three flags are independent: a servo profile need not be a hold servo, and either kind can
  // still be ineligible for shortcuts.
  void filters_data() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("servo");
    QTest::addColumn<bool>("hold");
    QTest::addColumn<bool>("eligible");
    QTest::addColumn<QString>("displayName");
    QTest::newRow("servo") << R"({"id":"arm","mode":"servo","label":"ARM"})" << true << true << true << "ARM";
    // A servo counts as hold only without pulse mode and without a positive duration. This row
    // fails on the mode, the next one on its 500 ms.
    QTest::newRow("pulse servo") << R"({"id":"arm","mode":"servo","servo_mode":"pulse"})" << true << false << true
                                 << "arm";
    QTest::newRow("timed servo") << R"({"id":"arm","mode":"servo","duration_ms":500})" << true << false << true
                                 << "arm";
    // Zero and negative durations count as no duration, so both rows stay hold servos.
    QTest::newRow("servo with duration 0")
        << R"({"id":"arm","mode":"servo","duration_ms":0})" << true << true << true << "arm";
    QTest::newRow("servo with negative duration")
        << R"({"id":"arm","mode":"servo","duration_ms":-1})" << true << true << true << "arm";
    // The mode is compared with case, so "SERVO" is an ordinary profile, which leaves it eligible
    // for shortcuts.
    QTest::newRow("mode in capitals is not servo")
        << R"({"id":"arm","mode":"SERVO"})" << false << false << true << "arm";
    // An empty label falls back to the id for display, as does a missing or non-text one in other
    // rows.
    QTest::newRow("motion id") << R"({"id":"motion.forward","label":""})" << false << false << false
                               << "motion.forward";
    // The id prefix alone rules out a shortcut, even for a servo. The dot belongs to the prefix,
    // which is why "motionless" stays eligible below.
    QTest::newRow("any motion. id") << R"({"id":"motion.x","mode":"servo"})" << true << true << false << "motion.x";
    QTest::newRow("axis") << R"({"id":"lift","mode":"axis"})" << false << false << false << "lift";
    QTest::newRow("motion without the dot") << R"({"id":"motionless"})" << false << false << true << "motionless";
    QTest::newRow("label not a text") << R"({"id":"lamp","label":7})" << false << false << true << "lamp";
  }
  void filters() {
    QFETCH(QString, profile);
    QFETCH(bool, servo);
    QFETCH(bool, hold);
    QFETCH(bool, eligible);
    QFETCH(QString, displayName);
    const auto p = HardwareProfile::fromJson(parse(profile));
    // Must come before the checks below, which dereference the optional.
    QVERIFY(p);
    QCOMPARE(isServoProfile(*p), servo);
    QCOMPARE(isHoldServoProfile(*p), hold);
    QCOMPARE(isShortcutEligible(*p), eligible);
    QCOMPARE(profileDisplayName(*p), displayName);
  }

  void activeListKeepsEntriesWithTextIdsAndEveryMember() {
    const auto list = ActiveHardwareProfiles::fromJson(
        parse(R"([{"id":"a"},{"label":"no id"},{"id":5},"b",null,{"id":"c","pins":[4,5],"extra":{"k":1}},{"id":""}])"));
    // The entry without an id, the one with a numeric id, the bare text and the null are skipped.
    // An empty id is still text, so the last entry is kept.
    QCOMPARE(ids(list.profiles()), (QStringList{"a", "c", ""}));
    // Members such as pins must survive untouched, so that writing the list back loses nothing.
    QCOMPARE(list.find("c")->toJson().value("pins").toArray(), (QJsonArray{4, 5}));
    QVERIFY(!list.contains("b"));
    // A lone profile object is not taken as a list of one; anything but an array reads as empty.
    QVERIFY(ActiveHardwareProfiles::fromJson(parse(R"({"id":"a"})")).isEmpty());
    QCOMPARE(ActiveHardwareProfiles::fromJson(list.toJson()), list);

    const auto eligible = shortcutEligibleProfiles(
        ActiveHardwareProfiles::fromJson(parse(R"([{"id":"motion.left"},{"id":"horn"},{"id":"lift","mode":"axis"}])"))
            .profiles());
    // Only horn is left: motion.left falls to its id prefix and lift to its axis mode.
    QCOMPARE(ids(eligible), QStringList{"horn"});
  }

  void bindings_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QVariantMap>("expected");
    // The empty text, the number and the null leave their controls unbound and do not appear in
    // the output at all.
    QTest::newRow("texts kept, other members unbound")
        << R"({"motion.forward":"drive-f","servo.angle":"","auxlight_1":5,"auxlight_2":null,"x.custom":"p9"})"
        << QVariantMap{{"motion.forward", "drive-f"}, {"x.custom", "p9"}};
    QTest::newRow("array") << R"(["motion.forward"])" << QVariantMap{};
    QTest::newRow("text") << R"("motion.forward")" << QVariantMap{};
  }
  void bindings() {
    QFETCH(QString, stored);
    QFETCH(QVariantMap, expected);
    const auto bindings = ControlProfileBindings::fromJson(parse(stored));
    QCOMPARE(bindings.toJson().toVariantMap(), expected);
  }

  void emptyProfileUnbinds() {
    ControlProfileBindings b;
    b.set("servo.angle", "arm");
    QCOMPARE(b.profileFor("servo.angle"), QString("arm"));
    // Binding to an empty id removes the entry. The JSON check below would fail if an empty text
    // were stored in its place.
    b.set("servo.angle", "");
    QVERIFY(!b.isBound("servo.angle"));
    QVERIFY(b.toJson().isEmpty());
  }

  // The deck builds headlight ids from the snapped power; each must be in the catalogue.
  void headlightIdsAreInTheCatalogue() {
    // Adding or removing a built-in control means changing this number. The cast is there because
    // QCOMPARE wants the same type on both sides.
    QCOMPARE(builtInControls().size(), std::size_t(18));
    // Two headlights with four steps each give eight ids, and all of them must be found in the
    // catalogue.
    for (int headlight : {1, 2})
      for (int step : {25, 50, 75, 100}) QVERIFY(isBuiltInControl(headlightControl(headlight, step)));
    QCOMPARE(headlightControl(1, 75), QString("headlight_1.75"));
  }
};

QTEST_GUILESS_MAIN(TestHardwareProfiles)
#include "test_hardwareprofiles.moc"
