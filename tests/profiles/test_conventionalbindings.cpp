// Bindings by convention: a control without a binding of its own fires the robot's profile of the
// control's conventional id, if the robot publishes one that fits; a stored binding or an
// "Unassigned" choice always wins; "BIND MATCHING PROFILES" stores the matches.
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include "profiles/builtincontrols.h"
#include "profiles/conventionalbindings.h"
#include "store/sessionstore.h"
#include "unreadablestore.h"

using namespace pelorin;
using namespace pelorin::profiles;

namespace {

// Text that does not parse gives an empty array and so no profiles, without an error: a typo in a
// row's JSON looks like a robot that publishes nothing.
ActiveHardwareProfiles profilesOf(const char* json) {
  return ActiveHardwareProfiles::fromJson(QJsonDocument::fromJson(json).array());
}

// What a robot of the fleet publishes: every conventional id, servo kinds as they fit.
const char* kFleetProfiles =
    R"([{"id":"motion.forward","mode":"axis"},{"id":"motion.reverse","mode":"axis"},)"
    R"({"id":"motion.left","mode":"axis"},{"id":"motion.right","mode":"axis"},{"id":"motion.brake"},)"
    R"({"id":"servo.position_1","mode":"servo","servo_mode":"pulse","duration_ms":400},)"
    R"({"id":"servo.position_2","mode":"servo","servo_mode":"pulse","duration_ms":400},)"
    R"({"id":"servo.angle","mode":"servo","servo_mode":"hold"},)"
    R"({"id":"headlight_1.25"},{"id":"headlight_1.50"},{"id":"headlight_1.75"},{"id":"headlight_1.100"},)"
    R"({"id":"headlight_2.25"},{"id":"headlight_2.50"},{"id":"headlight_2.75"},{"id":"headlight_2.100"},)"
    R"({"id":"auxlight_1"},{"id":"auxlight_2"},{"id":"horn"},{"id":"winch","mode":"axis"}])";

// "control=profile,control=profile"
ControlProfileBindings bindingsOf(const QString& text) {
  ControlProfileBindings b;
  // Only the first '=' separates, so "motion.forward=winch" binds motion.forward to winch and a
  // later '=' would stay in the profile id. Empty text gives no bindings.
  for (const QString& pair : text.split(',', Qt::SkipEmptyParts)) b.set(pair.section('=', 0, 0), pair.section('=', 1));
  return b;
}

}  // namespace

// The tests work on plain values: profiles come from JSON text and stored bindings from short
// "control=profile" text. planBindings() decides what fires now, matchingBindings() decides what
// the action would store, and the unassigned record is read and written through a session store.
class TestConventionalBindings : public QObject {
  Q_OBJECT

 private slots:
  // One entry per built-in control, in catalogue order: the deck's table cannot miss a control.
  void tableCoversTheCatalogue() {
    const auto& table = conventionalProfiles();
    // Has to come first: the loop indexes the catalogue with the table's positions, and a failed
    // QCOMPARE leaves the test before it could run past the end.
    QCOMPARE(table.size(), builtInControls().size());
    for (std::size_t i = 0; i < table.size(); ++i) {
      QCOMPARE(QString::fromLatin1(table[i].control), builtInControls()[i].id);
      QCOMPARE(conventionalProfileFor(builtInControls()[i].id), QString::fromLatin1(table[i].profileId));
    }
    // A robot may publish "horn", but it is not a built-in control, so the lookup answers with an
    // empty string.
    QCOMPARE(conventionalProfileFor("horn"), QString());
  }

  // Each row names one control and what it should fire. The "automatic" column is true just where
  // the profile came from the convention; a stored binding or an empty result is not automatic.
  void plan_data() {
    QTest::addColumn<QString>("profiles");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("unassigned");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("effective");  // what the control fires ("" nothing)
    QTest::addColumn<bool>("automatic");

    const QString fleet = QString::fromLatin1(kFleetProfiles);
    QTest::newRow("nothing stored: the drive by convention") << fleet << "" << QStringList() << "motion.forward"
                                                             << "motion.forward" << true;
    QTest::newRow("a headlight step by convention") << fleet << "" << QStringList() << "headlight_1.100"
                                                    << "headlight_1.100" << true;
    QTest::newRow("a stored binding wins") << fleet << "motion.forward=winch" << QStringList() << "motion.forward"
                                           << "winch" << false;
    // "gone" is not in the fleet's list, yet it is kept and the published motion.forward does not
    // step in. Falling back here would change a stored choice behind the user's back.
    QTest::newRow("a stored binding to an unpublished profile stays")
        << fleet << "motion.forward=gone" << QStringList() << "motion.forward"
        << "gone" << false;
    QTest::newRow("set to Unassigned stays unbound") << fleet << "" << QStringList{"motion.forward"} << "motion.forward"
                                                     << "" << false;
    QTest::newRow("Unassigned of another control") << fleet << "" << QStringList{"motion.reverse"} << "motion.forward"
                                                   << "motion.forward" << true;
    QTest::newRow("not published") << R"([{"id":"horn"}])"
                                   << "" << QStringList() << "motion.forward"
                                   << "" << false;
    QTest::newRow("empty list") << "[]"
                                << "" << QStringList() << "auxlight_2"
                                << "" << false;
    QTest::newRow("angle needs a servo that holds") << R"([{"id":"servo.angle","mode":"servo","servo_mode":"pulse"}])"
                                                    << "" << QStringList() << "servo.angle"
                                                    << "" << false;
    // The servo has no servo_mode at all, only a duration of 300 ms, and that is enough to make it
    // unfit for the angle control.
    QTest::newRow("angle on a timed servo") << R"([{"id":"servo.angle","mode":"servo","duration_ms":300}])"
                                            << "" << QStringList() << "servo.angle"
                                            << "" << false;
    // The id matches but the mode is not a servo, so matching by id alone is not enough.
    QTest::newRow("position needs a servo") << R"([{"id":"servo.position_1","mode":"relay"}])"
                                            << "" << QStringList() << "servo.position_1"
                                            << "" << false;
    QTest::newRow("position on a pulse servo") << R"([{"id":"servo.position_1","mode":"servo","servo_mode":"pulse"}])"
                                               << "" << QStringList() << "servo.position_1"
                                               << "servo.position_1" << true;
  }
  void plan() {
    QFETCH(QString, profiles);
    QFETCH(QString, stored);
    QFETCH(QStringList, unassigned);
    QFETCH(QString, control);
    QFETCH(QString, effective);
    QFETCH(bool, automatic);
    const ControlProfileBindings storedBindings = bindingsOf(stored);
    const BindingPlan plan = planBindings(storedBindings, QSet<QString>(unassigned.begin(), unassigned.end()),
                                          profilesOf(profiles.toUtf8().constData()));
    QCOMPARE(plan.effective.profileFor(control), effective);
    QCOMPARE(plan.automatic.contains(control), automatic);
    // Every stored binding is in the plan as stored.
    for (auto it = storedBindings.entries().begin(); it != storedBindings.entries().end(); ++it)
      QCOMPARE(plan.effective.profileFor(it.key()), it.value());
  }

  void fleetRobotIsBoundWhole() {
    const BindingPlan plan = planBindings({}, {}, profilesOf(kFleetProfiles));
    // The fleet list has 20 profiles: 5 motion, 3 servo, 8 headlight and 2 auxlight ones make the
    // 18, while horn and winch belong to no built-in control. A new built-in control with a
    // published profile changes this number.
    QCOMPARE(plan.automatic.size(), qsizetype(18));
    // This comparison works because each built-in control's conventional profile has the same id
    // as the control.
    for (const BuiltInControl& c : builtInControls()) QCOMPARE(plan.effective.profileFor(c.id), c.id);
    QVERIFY(!plan.effective.isBound("horn"));
  }

  void matching_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("stores");  // what the action stores for the control ("" nothing)
    QTest::newRow("unbound") << ""
                             << "motion.forward"
                             << "motion.forward";
    // Differs from planBindings() on purpose of the action: the plan keeps "gone" as it is,
    // whereas the action replaces a binding whose profile the robot does not publish.
    QTest::newRow("bound to an unpublished profile") << "motion.forward=gone"
                                                     << "motion.forward"
                                                     << "motion.forward";
    // Winch is published, so the binding still works and the action leaves it alone, even though
    // motion.forward is published too.
    QTest::newRow("bound to another published profile") << "motion.forward=winch"
                                                        << "motion.forward"
                                                        << "";
    QTest::newRow("already bound to the match") << "auxlight_1=auxlight_1"
                                                << "auxlight_1"
                                                << "";
  }
  void matching() {
    QFETCH(QString, stored);
    QFETCH(QString, control);
    QFETCH(QString, stores);
    const auto matches = matchingBindings(bindingsOf(stored), profilesOf(kFleetProfiles));
    // Stays empty when no pair names the control, which equals the "" of the rows where nothing is
    // to be stored.
    QString found;
    for (const auto& [c, p] : matches)
      if (c == control) found = p;
    QCOMPARE(found, stores);
    // A robot without profiles gives no matches, whatever is stored, so a stored binding is not
    // touched while the list is empty.
    QVERIFY(matchingBindings(bindingsOf(stored), ActiveHardwareProfiles()).isEmpty());
  }

  void unassignedRecord_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("read");
    QTest::newRow("ids") << R"(["auxlight_2","motion.forward"])" << QStringList{"auxlight_2", "motion.forward"};
    // The number, null and object are dropped for not being strings. "horn" is a string but no
    // built-in control, so it goes too and only motion.left is left.
    QTest::newRow("junk entries dropped") << R"(["motion.left",5,null,"horn",{"a":1}])" << QStringList{"motion.left"};
    QTest::newRow("not an array") << R"({"motion.left":true})" << QStringList();
    QTest::newRow("not json") << "motion.left" << QStringList();
  }
  void unassignedRecord() {
    QFETCH(QString, stored);
    QFETCH(QStringList, read);
    store::SessionStore store;
    store.set(unassignedControlsKey("BR-1"), stored);
    const auto loaded = readUnassignedControls(store, "BR-1");
    // Even a record that is not JSON counts as found, with an empty set. A failed read is a
    // separate outcome, checked in unreadableRecordSaysSo().
    QCOMPARE(loaded.status, store::ReadStatus::Found);
    QCOMPARE(loaded.value, QSet<QString>(read.begin(), read.end()));
    // Writes the filtered set back over the raw text, so the junk rows also have to come through a
    // write and a read unchanged.
    writeUnassignedControls(store, "BR-1", loaded.value);
    QCOMPARE(readUnassignedControls(store, "BR-1").value, loaded.value);
  }

  void unreadableRecordSaysSo() {
    UnreadableStore broken;
    // A caller has to be able to tell this from an empty record: taken as "nothing unassigned", it
    // would let conventions bind controls the user had set to Unassigned.
    QVERIFY(readUnassignedControls(*broken.store, "BR-1").readFailed());
  }
};

QTEST_GUILESS_MAIN(TestConventionalBindings)
#include "test_conventionalbindings.moc"
