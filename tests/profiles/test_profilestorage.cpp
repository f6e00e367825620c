/*
 * Checks that robot profile records are stored, announced and read back as their callers expect.
 * Rig joins an in-memory store, a notifier and the storage under test, and its listener copies the
 * stored value while a notification is being delivered, so tests can tell whether the write came
 * first. Data-driven tests start with a fresh Rig per row, seed the store by key where needed,
 * then compare the return value, the caller's copy and the stored record. Two further tests swap
 * the store: one is closed and reopened on a file, the other cannot be read.
 */
#include <QDir>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "profiles/profilenotifications.h"
#include "profiles/profilestorage.h"
#include "store/localstore.h"
#include "store/sessionstore.h"
#include "unreadablestore.h"

using namespace pelorin;
using namespace pelorin::profiles;
using store::ReadStatus;

namespace {

const QString kRobot = QStringLiteral("unit-7");

// Text that does not parse, or whose top level is not an array, becomes an empty array here. A
// typo in a test's JSON therefore shows up as missing profiles and not as a parse error.
ActiveHardwareProfiles profilesOf(const QString& json) {
  return ActiveHardwareProfiles::fromJson(QJsonDocument::fromJson(json.toUtf8()).array());
}

// What a listener saw: the notification's name, its robot and the stored value at that moment.
struct Heard {
  QString name;
  QString robotId;
  // Optional, so that a key with no value at the time of the notification differs from a key
  // holding empty text.
  std::optional<QString> storedThen;
};

// Storage over an in-memory store with one listener that records each notification.
struct Rig {
  // Members are built in declaration order, so the store and the notifier must stay above the
  // storage that is constructed from them.
  store::SessionStore store;
  ProfileNotifications notifications;
  ProfileStorage storage{store, notifications};
  QList<Heard> heard;

  Rig() {
    // Sender and context are the same object on one thread, so the lambda runs inside the emit.
    // That is what makes store.get() a snapshot of the moment of notification; a queued connection
    // would read the store too late and leave heard empty when the test checks it.
    QObject::connect(&notifications, &ProfileNotifications::notified, &notifications,
                     [this](const QString& name, const QJsonObject& detail) {
                       const QString robotId = detail.value("robotId").toString();
                       // The notification does not carry the value, so the key to look up is
                       // chosen from its name. Any name other than the active-profiles one is
                       // looked up under the bindings key.
                       const QString key = name == QLatin1String(kActiveHardwareProfilesChanged)
                                               ? activeProfilesKey(robotId)
                                               : bindingsKey(robotId);
                       heard.append({name, robotId, store.get(key)});
                     });
  }
};

}  // namespace

class TestProfileStorage : public QObject {
  Q_OBJECT
 private slots:
  // The id mixes capitals, a space, a dot, a non-ASCII letter and a slash. All must come through
  // unescaped and with their case kept, because a changed key would no longer find records already
  // stored under it.
  void keysEndInTheRobotIdAsGiven() {
    const QString id = QStringLiteral("Unit 7.β/2");
    QCOMPARE(activeProfilesKey(id), QStringLiteral("ostelmar.activeHardwareProfiles.v1.Unit 7.β/2"));
    QCOMPARE(bindingsKey(id), QStringLiteral("ostelmar.controlProfileBindings.v1.Unit 7.β/2"));
    QCOMPARE(deckLayoutKey(id), QStringLiteral("ostelmar.pelorinLayout.v1.Unit 7.β/2"));
  }

  // Each write notifies by name with the robot id, after the value is stored and before the
  // write returns; the layout notifies nobody.
  void writesNotifySynchronously_data() {
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("name");  // "" for no notification
    QTest::addColumn<QString>("stored");
    QTest::newRow("active profiles") << "profiles" << kActiveHardwareProfilesChanged
                                     << R"([{"id":"horn","mode":"relay"}])";
    QTest::newRow("bindings") << "bindings" << kControlProfileBindingsChanged << R"({"motion.forward":"drive-f"})";
    // The new binding is set second yet expected first: the stored text has its keys in sorted
    // order and no spaces, and it is compared character by character.
    QTest::newRow("set a binding") << "setBinding" << kControlProfileBindingsChanged
                                   << R"({"auxlight_1":"strip","motion.forward":"drive-f"})";
    // Removing the last binding leaves an empty object under the key; the record itself is not
    // deleted.
    QTest::newRow("unset a binding") << "unsetBinding" << kControlProfileBindingsChanged << R"({})";
    QTest::newRow("layout") << "layout"
                            << ""
                            << "";
  }
  void writesNotifySynchronously() {
    QFETCH(QString, write);
    QFETCH(QString, name);
    QFETCH(QString, stored);
    Rig rig;
    // Stands for the copy of the bindings a caller holds while editing. It starts with one entry,
    // which the setBinding cases extend or empty.
    ControlProfileBindings working;
    working.set("motion.forward", "drive-f");
    if (write == "profiles") rig.storage.writeActiveProfiles(kRobot, profilesOf(R"([{"id":"horn","mode":"relay"}])"));
    if (write == "bindings") rig.storage.writeBindings(kRobot, working);
    if (write == "setBinding") rig.storage.setBinding(kRobot, working, "auxlight_1", "strip");
    // An empty profile id is the way to remove a binding.
    if (write == "unsetBinding") rig.storage.setBinding(kRobot, working, "motion.forward", "");
    if (write == "layout") rig.storage.writeDeckLayout(kRobot, defaultDeckLayout());

    if (name.isEmpty()) {
      QVERIFY(rig.heard.isEmpty());
      // Shows that the layout really was written, so the silence checked above is not just the
      // result of a write that did nothing.
      QVERIFY(rig.store.get(deckLayoutKey(kRobot)));
      return;
    }
    // QCOMPARE leaves the function on failure, so the indexing below runs only when there is
    // exactly one entry.
    QCOMPARE(rig.heard.size(), 1);
    QCOMPARE(rig.heard[0].name, name);
    QCOMPARE(rig.heard[0].robotId, kRobot);
    QCOMPARE(rig.heard[0].storedThen, std::optional<QString>(stored));
    // setBinding has to change the caller's copy along with the store. After "setBinding", both
    // hold auxlight_1 and motion.forward; after "unsetBinding", both are empty. The plain
    // "bindings" case does not match this suffix.
    if (write.endsWith("Binding")) QCOMPARE(rig.storage.readBindings(kRobot).value, working);
  }

  void concerns_data() {
    QTest::addColumn<QJsonObject>("detail");
    QTest::addColumn<bool>("concerns");
    QTest::newRow("this robot") << QJsonObject{{"robotId", kRobot}} << true;
    QTest::newRow("another robot") << QJsonObject{{"robotId", "unit-8"}} << false;
    // A detail that names no robot, or whose id is not text, may be about any robot, so it counts
    // as concerning this one. A listener then refreshes once too often and does not miss a change.
    QTest::newRow("no robot") << QJsonObject{} << true;
    QTest::newRow("robot id not a text") << QJsonObject{{"robotId", QJsonValue::Null}} << true;
  }
  void concerns() {
    QFETCH(QJsonObject, detail);
    QFETCH(bool, concerns);
    QCOMPARE(ProfileNotifications::concerns(detail, kRobot), concerns);
  }

  // Missing means nothing is stored under the key; Found means something is, even if it cannot be
  // used. The fallback value is the same kind in both cases, so callers need the status to tell
  // them apart.
  void readsFallBackAndSayWhatTheyFound() {
    Rig rig;
    QCOMPARE(rig.storage.readActiveProfiles(kRobot).status, ReadStatus::Missing);
    QCOMPARE(rig.storage.readBindings(kRobot).status, ReadStatus::Missing);
    QCOMPARE(rig.storage.readDeckLayout(kRobot).status, ReadStatus::Missing);

    // Three kinds of bad content: an object where an array belongs, text that is not JSON, and an
    // array where an object belongs.
    rig.store.set(activeProfilesKey(kRobot), R"({"id":"horn"})");
    rig.store.set(bindingsKey(kRobot), "not json");
    rig.store.set(deckLayoutKey(kRobot), "[]");
    const auto profiles = rig.storage.readActiveProfiles(kRobot);
    const auto bindings = rig.storage.readBindings(kRobot);
    const auto layout = rig.storage.readDeckLayout(kRobot);
    QCOMPARE(profiles.status, ReadStatus::Found);
    QVERIFY(profiles.value.isEmpty());
    QCOMPARE(bindings.status, ReadStatus::Found);
    QVERIFY(bindings.value.entries().isEmpty());
    QCOMPARE(layout.status, ReadStatus::Found);
    QCOMPARE(layout.value, defaultDeckLayout());
  }

  void recordsSurviveTheRealStore() {
    // Declared before the stores so that it is destroyed after them; the directory is deleted only
    // once the reopened store is gone.
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/local-store.sqlite");
    ProfileNotifications notifications;
    DeckLayout layout;
    layout.servo = {DeckWidgetKind::ServoSlider, "ARM", "arm"};
    layout.shortcuts = {{"5f0c", "Q", "horn", "", ShortcutBehavior::Hold, "HORN"}};
    const auto profiles = profilesOf(R"([{"id":"arm","mode":"servo","pins":[4]},{"id":"horn"}])");
    ControlProfileBindings bindings;
    bindings.set("servo.angle", "arm");
    {
      // The inner scope ends the first store before the file is opened again. What is read below
      // must then come from the file and not from anything the writing store held in memory.
      store::LocalStore s(path);
      ProfileStorage storage(s, notifications);
      storage.writeActiveProfiles(kRobot, profiles);
      storage.writeBindings(kRobot, bindings);
      storage.writeDeckLayout(kRobot, layout);
    }
    store::LocalStore reopened(path);
    ProfileStorage storage(reopened, notifications);
    QCOMPARE(storage.readActiveProfiles(kRobot).value, profiles);
    QCOMPARE(storage.readBindings(kRobot).value, bindings);
    QCOMPARE(storage.readDeckLayout(kRobot).value, layout);
  }

  // A store that cannot be read may still hold the records: every read says so, and the servo
  // migration does not replace bindings it could not read.
  void unreadableStoreGivesFallbacksAndSaysSo() {
    UnreadableStore broken;
    ProfileNotifications notifications;
    QSignalSpy spy(&notifications, &ProfileNotifications::notified);
    ProfileStorage storage(*broken.store, notifications);
    // Not const, unlike the other two reads, because the migration takes this result and may
    // update it.
    auto bindings = storage.readBindings(kRobot);
    const auto layout = storage.readDeckLayout(kRobot);
    const auto profiles = storage.readActiveProfiles(kRobot);
    QVERIFY(bindings.readFailed() && layout.readFailed() && profiles.readFailed());
    QVERIFY(bindings.value.entries().isEmpty());
    QCOMPARE(layout.value, defaultDeckLayout());
    QVERIFY(profiles.value.isEmpty());

    // The same slider and profile do migrate when the bindings are merely missing (see "slider, no
    // bindings"), so the refusal below comes from the failed read alone.
    DeckLayout slider;
    slider.servo = {DeckWidgetKind::ServoSlider, "", "arm"};
    QVERIFY(!storage.migrateServoSlider(kRobot, slider, bindings));
    QCOMPARE(spy.count(), 0);
  }

  // The migration moves the slider widget's own profile into the servo.angle binding. It needs a
  // slider, a non-empty widget profile and no usable angle binding yet; the rows break one of
  // these conditions at a time.
  void servoSliderMigration_data() {
    QTest::addColumn<bool>("slider");
    QTest::addColumn<QString>("widgetProfile");
    QTest::addColumn<QString>("storedBindings");  // "" for none stored
    QTest::addColumn<bool>("migrates");
    QTest::addColumn<QString>("angleAfter");
    QTest::newRow("slider, no bindings") << true << "arm"
                                         << "" << true << "arm";
    QTest::newRow("slider, angle unbound") << true << "arm"
                                           << R"({"motion.forward":"f"})" << true << "arm";
    // An empty text, and in the next row a number, count as unbound, so the widget's "arm"
    // replaces them.
    QTest::newRow("slider, empty angle binding") << true << "arm"
                                                 << R"({"servo.angle":""})" << true << "arm";
    QTest::newRow("slider, angle not a text") << true << "arm"
                                              << R"({"servo.angle":4})" << true << "arm";
    // An existing choice wins: the angle stays "tilt" and "arm" is not copied over it.
    QTest::newRow("slider, angle already bound") << true << "arm"
                                                 << R"({"servo.angle":"tilt"})" << false << "tilt";
    QTest::newRow("slider without a profile") << true << ""
                                              << "" << false << "";
    QTest::newRow("rocker with a profile") << false << "arm"
                                           << "" << false << "";
  }
  void servoSliderMigration() {
    QFETCH(bool, slider);
    QFETCH(QString, widgetProfile);
    QFETCH(QString, storedBindings);
    QFETCH(bool, migrates);
    QFETCH(QString, angleAfter);
    Rig rig;
    // With an empty column nothing is stored at all, so the read below reports Missing, a state in
    // which migrating is allowed.
    if (!storedBindings.isEmpty()) rig.store.set(bindingsKey(kRobot), storedBindings);
    DeckLayout layout;
    layout.servo = {slider ? DeckWidgetKind::ServoSlider : DeckWidgetKind::Native, "", widgetProfile};
    auto bindings = rig.storage.readBindings(kRobot);

    QCOMPARE(rig.storage.migrateServoSlider(kRobot, layout, bindings), migrates);
    // The caller's copy and the stored record must agree whether or not the migration ran.
    QCOMPARE(bindings.value.profileFor("servo.angle"), angleAfter);
    QCOMPARE(rig.storage.readBindings(kRobot).value.profileFor("servo.angle"), angleAfter);
    // A migration is one ordinary bindings write with one notification; a refused one stays
    // silent.
    QCOMPARE(rig.heard.size(), migrates ? 1 : 0);
    // The whole bindings record is written again, so entries unrelated to the servo must be
    // carried along.
    if (slider && migrates && storedBindings.contains("motion.forward"))
      QCOMPARE(bindings.value.profileFor("motion.forward"), QString("f"));
  }
};

// Runs with a core application and no GUI, which is enough for storage and signals.
QTEST_GUILESS_MAIN(TestProfileStorage)
#include "test_profilestorage.moc"
