// The deck's list of keys (F1 or ?): built from the live bindings and layout, and an overlay like
// the others: what was held when it opened stops and starts nothing again until pressed anew,
// nothing reaches the controls while it is open, and Escape, F1 or ? closes it (never the deck).

#include <QFrame>
#include <QtTest>

#include "deck/deckscreen.h"
#include "deck/keylist.h"
#include "deck/keylistoverlay.h"
#include "deckrig.h"
#include "profiles/decklayout.h"

using namespace pelorin;
using namespace deckfake;

namespace {

const QString kFwdOn = "profile_command motion.forward on 100";
const QString kFwdOff = "profile_command motion.forward off";

const deck::KeyListRow* rowOf(const QList<deck::KeyListRow>& rows, const QString& action) {
  for (const deck::KeyListRow& r : rows)
    if (r.action == action) return &r;
  return nullptr;
}

}  // namespace

class TestKeyList : public QObject {
  Q_OBJECT

 private slots:
  // The rows follow the bindings the deck holds now, headlights at their chosen power, and the
  // layout's shortcuts; a binding to a profile the robot does not publish reads as not bound.
  void rowsFollowTheLiveBindings() {
    auto bindings = motionBindings();
    bindings.set("headlight_1.100", "headlight_1.100");
    bindings.set("auxlight_1", "gone.profile");
    DeckRig rig("BR-1", bindings);
    deck::DeckModel& m = rig.online();
    profiles::DeckLayout layout = m.controls().layout();
    layout.shortcuts = {profiles::DeckShortcut{"b", "Q", "beacon", {}, profiles::ShortcutBehavior::Hold, "Beacon"}};
    m.setLayout(layout);
    const QList<deck::KeyListRow> rows = deck::deckKeyList(m.controls());
    struct Want {
      const char* action;
      const char* keys;
      const char* profile;
      bool bound;
    };
    for (const Want& w :
         {Want{"FORWARD", "W / ↑", "motion.forward", true}, Want{"BRAKE (HOLD)", "SPACE", "motion.brake", true},
          Want{"HEADLIGHT 1 ON / OFF", "H", "headlight_1.100", true},
          Want{"HEADLIGHT 2 ON / OFF", "J", "NOT BOUND", false},
          Want{"LED STRIP 1 PRESETS", "1 2 3 4", "NOT BOUND", false}, Want{"BEACON (HOLD)", "Q", "beacon", true}}) {
      const deck::KeyListRow* r = rowOf(rows, w.action);
      QVERIFY2(r, w.action);
      QCOMPARE(r->keys, QString(w.keys));
      QCOMPARE(r->profile, QString(w.profile));
      QCOMPARE(r->bound, w.bound);
    }
    // A binding changed while the deck is open shows at once.
    m.setBinding("headlight_2.100", "headlight_2.100");
    QCOMPARE(rowOf(deck::deckKeyList(m.controls()), "HEADLIGHT 2 ON / OFF")->profile, QString("headlight_2.100"));
  }

  void closesByEveryKeyAndStartsNothingHeld_data() {
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("closer");
    QTest::newRow("F1, Escape") << "F1"
                                << "ESCAPE";
    QTest::newRow("F1, F1") << "F1"
                            << "F1";
    QTest::newRow("?, ?") << "?"
                          << "?";
  }
  void closesByEveryKeyAndStartsNothingHeld() {
    QFETCH(QString, opener);
    QFETCH(QString, closer);
    DeckRig rig;
    deck::DeckModel& m = rig.online();
    const auto mark = rig.journal.mark();
    auto named = [](const QString& name) {
      deck::DeckKey k = key("A");  // a physical key of its own for each name
      k.name = name;
      k.physical = "SC:" + name;
      return k;
    };
    QVERIFY(rig.press("W"));
    QVERIFY(rig.press(named(opener)));
    QVERIFY(m.keyListOpen());
    QVERIFY(!m.controls().anyActive());  // the held W stopped
    const QStringList opened = rig.journal.profileTexts(mark);
    QVERIFY2(opened.value(0) == kFwdOn && opened.contains(kFwdOff), qPrintable(opened.join(" | ")));
    // While open, presses are the list's: nothing is sent, Escape does not leave the deck.
    QVERIFY(rig.press(key("S")));
    QVERIFY(rig.press(key("SPACE")));
    rig.release("S");
    rig.release("SPACE");
    QVERIFY(rig.press(named(closer)));
    QVERIFY(!m.keyListOpen());
    QVERIFY(!m.isExiting());
    QVERIFY(rig.backs.isEmpty());
    // W was held all along: its repeats start nothing; only a new press drives.
    rig.press(key("W", true));
    QCOMPARE(rig.journal.profileTexts(mark), opened);
    rig.release("W");
    QVERIFY(rig.press("W"));
    QCOMPARE(rig.journal.profileTexts(mark).last(), kFwdOn);
    rig.release("W");
  }

  // Typed into a text field, F1 and ? are text; the list never opens over another overlay.
  void opensOnlyFromTheDeck() {
    DeckRig rig;
    deck::DeckModel& m = rig.online();
    deck::DeckKey question = key("A");
    question.name = "?";
    QVERIFY(!rig.press(question, deck::FocusKind::TextField));
    QVERIFY(!m.keyListOpen());
    m.openSetup();
    m.openKeyList();
    QVERIFY(!m.keyListOpen());
    m.closeSetup();
    m.openKeyList();
    QVERIFY(m.keyListOpen());
    m.openSetup();  // SETUP from the menu closes the list
    QVERIFY(!m.keyListOpen());
  }

  // The overlay covers the deck exactly while the list is open; a press on its backdrop closes it.
  void overlayFollowsTheModel() {
    DeckRig rig;
    rig.open();
    deck::DeckScreen screen(std::move(rig.deck), nullptr, nullptr);
    screen.resize(1280, 800);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    deck::DeckModel& m = screen.model();
    deck::KeyListOverlay* overlay = screen.keyList();
    QVERIFY(!overlay->isVisible());
    m.openKeyList();
    QVERIFY(overlay->isVisible());
    QCOMPARE(overlay->geometry(), screen.rect());
    QVERIFY(screen.rect().contains(overlay->box()->geometry()));
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(4, 4));
    QVERIFY(!m.keyListOpen());
    QVERIFY(!overlay->isVisible());
  }
};

QTEST_MAIN(TestKeyList)
#include "test_keylist.moc"
