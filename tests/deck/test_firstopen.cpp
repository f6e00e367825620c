// A robot opened for the first time: controls without a binding of their own fire the robot's
// profiles of their conventional ids, from the moment the robot's list is known, without SETUP.
// A stored binding is never changed, "Unassigned" stays unassigned, and BIND MATCHING PROFILES
// stores the matches.
#include <QtTest>

#include "deckrig.h"
#include "profiles/conventionalbindings.h"

using namespace pelorin;
using namespace deckfake;

namespace {

const QString kFwdOn = "profile_command motion.forward on 100";
const QString kFwdOff = "profile_command motion.forward off";

}  // namespace

class TestFirstOpen : public QObject {
  Q_OBJECT

 private slots:
  void drivesOnceTheRobotsListArrives() {
    DeckRig rig("BR-1", DeckRig::Fresh{});
    deck::DeckModel& deck = rig.online();
    // No list yet: W sends nothing.
    auto mark = rig.journal.mark();
    QVERIFY(rig.press("W"));
    rig.release("W");
    QCOMPARE(rig.journal.profileTexts(mark), QStringList());

    // W held while the list arrives starts nothing (its release may stop, never start); the next
    // press drives.
    QVERIFY(rig.press("W"));
    rig.storage.writeActiveProfiles(rig.robotId, standardProfiles());
    QCOMPARE(deck.automaticControls().size(), qsizetype(18));
    rig.release("W");
    for (const QString& sent : rig.journal.profileTexts(mark)) QCOMPARE(sent, kFwdOff);
    mark = rig.journal.mark();
    QVERIFY(rig.press("W"));
    rig.release("W");
    QCOMPARE(rig.journal.profileTexts(mark), (QStringList{kFwdOn, kFwdOff}));
    QCOMPARE(rig.link().setup().bindings.profileFor("headlight_1.100"), QString("headlight_1.100"));

    // Nothing was stored: the automatic bindings follow the robot's list.
    QCOMPARE(rig.storage.readBindings(rig.robotId).status, store::ReadStatus::Missing);
    rig.storage.writeActiveProfiles(rig.robotId, profilesFromJson(R"([{"id":"horn"}])"));
    QVERIFY(deck.automaticControls().isEmpty());
    mark = rig.journal.mark();
    QVERIFY(rig.press("W"));
    rig.release("W");
    QCOMPARE(rig.journal.profileTexts(mark), QStringList());
  }

  // The next visit knows the list it stored: W drives at once.
  void secondVisitDrivesAtOnce() {
    DeckRig rig("BR-1", DeckRig::Fresh{});
    rig.storage.writeActiveProfiles(rig.robotId, standardProfiles());
    rig.online();
    QCOMPARE(rig.link().setup().bindings.profileFor("motion.forward"), QString("motion.forward"));
    const auto mark = rig.journal.mark();
    QVERIFY(rig.press("W"));
    rig.release("W");
    QCOMPARE(rig.journal.profileTexts(mark), (QStringList{kFwdOn, kFwdOff}));
  }

  void storedBindingIsNeverChanged() {
    profiles::ControlProfileBindings stored;
    stored.set("motion.forward", "winch");
    DeckRig rig("BR-1", DeckRig::Fresh{});
    rig.storage.writeBindings(rig.robotId, stored);
    const QString storedText = *rig.store.get(profiles::bindingsKey(rig.robotId));
    deck::DeckModel& deck = rig.online();
    rig.storage.writeActiveProfiles(rig.robotId, standardProfiles());
    QVERIFY(!deck.automaticControls().contains("motion.forward"));
    QVERIFY(deck.automaticControls().contains("motion.reverse"));
    const auto mark = rig.journal.mark();
    QVERIFY(rig.press("W"));
    rig.release("W");
    QCOMPARE(rig.journal.profileTexts(mark),
             (QStringList{"profile_command winch on 100", "profile_command winch off"}));
    QCOMPARE(*rig.store.get(profiles::bindingsKey(rig.robotId)), storedText);
  }

  // "Unassigned" in SETUP is remembered, also on the next visit; choosing a profile again binds it.
  void unassignedStaysUnassigned() {
    DeckRig rig("BR-1", DeckRig::Fresh{});
    rig.storage.writeActiveProfiles(rig.robotId, standardProfiles());
    rig.online().setBinding("motion.forward", "");
    QVERIFY(!rig.deck->automaticControls().contains("motion.forward"));
    for (int visit = 0; visit < 2; ++visit) {
      if (visit == 1) {
        rig.deck.reset();
        rig.online();
      }
      const auto mark = rig.journal.mark();
      QVERIFY(rig.press("W"));
      rig.release("W");
      QCOMPARE(rig.journal.profileTexts(mark), QStringList());
    }
    rig.deck->setBinding("motion.forward", "motion.forward");
    QVERIFY(!profiles::readUnassignedControls(rig.store, rig.robotId).value.contains("motion.forward"));
    QCOMPARE(rig.storage.readBindings(rig.robotId).value.profileFor("motion.forward"), QString("motion.forward"));
  }

  void bindMatchingProfilesStoresTheMatches() {
    profiles::ControlProfileBindings stored;
    stored.set("motion.reverse", "winch");  // another published profile: kept
    stored.set("motion.left", "gone");      // no longer published: rebound
    DeckRig rig("BR-1", DeckRig::Fresh{});
    rig.storage.writeBindings(rig.robotId, stored);
    rig.storage.writeActiveProfiles(rig.robotId, standardProfiles());
    deck::DeckModel& deck = rig.online();
    deck.setBinding("auxlight_2", "");
    QVERIFY(deck.canBindMatchingProfiles());
    deck.bindMatchingProfiles();
    const auto bindings = rig.storage.readBindings(rig.robotId).value;
    QCOMPARE(bindings.entries().size(), qsizetype(18));
    QCOMPARE(bindings.profileFor("motion.reverse"), QString("winch"));
    QCOMPARE(bindings.profileFor("motion.left"), QString("motion.left"));
    QCOMPARE(bindings.profileFor("auxlight_2"), QString("auxlight_2"));
    QVERIFY(profiles::readUnassignedControls(rig.store, rig.robotId).value.isEmpty());
    QVERIFY(deck.automaticControls().isEmpty());
    QVERIFY(!deck.canBindMatchingProfiles());
    QCOMPARE(rig.link().setup().bindings, bindings);
  }
};

QTEST_GUILESS_MAIN(TestFirstOpen)
#include "test_firstopen.moc"
