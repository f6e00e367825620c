// What the deck announces to a screen reader, on virtual time with a recording link: the link lost
// and the banner of a robot that may still be moving come first and are never dropped; the status,
// the link back and the log follow, paced; the terminal's results are said.
#include <QtTest>

#include "deck/deckannouncements.h"
#include "deck/terminal/vostrelterminalmodel.h"
#include "deckrig.h"
#include "shell/announcer.h"
#include "terminal/terminalrig.h"

using namespace pelorin;
using deckfake::DeckRig;
using shell::Announcer;

class TestDeckAnnouncements : public QObject {
  Q_OBJECT
 private slots:
  void linkLostWhileDriving();
  void terminalResult();
};

namespace {

struct Heard {
  QWidget window;
  QWidget* screen = new QWidget(&window);
  std::unique_ptr<Announcer> announcer;
  QStringList said;

  explicit Heard(core::Clock& clock) : announcer(std::make_unique<Announcer>(clock)) {
    announcer->attach(&window);
    QObject::connect(announcer.get(), &Announcer::announced, [this](const QString& t) { said << t; });
  }
};

}  // namespace

void TestDeckAnnouncements::linkLostWhileDriving() {
  DeckRig rig;
  rig.open();
  Heard heard(rig.clock);
  RecordingLink termLink;
  terminal::VostrelTerminalModel term(termLink, rig.clock, rig.deck->log());
  auto announcements = std::make_unique<deck::DeckAnnouncements>(*rig.deck, term, *heard.screen);

  rig.online();
  rig.clock.advance(10 * Announcer::kGapMs);
  QVERIFY2(heard.said.contains("DECK STATUS. ROBOT ONLINE"), qPrintable(heard.said.join('\n')));
  QVERIFY(!heard.said.contains("LINK BACK"));  // the first connection is no return

  heard.said.clear();
  rig.press("W");
  rig.link().drop();
  rig.clock.advance(20 * Announcer::kGapMs);
  // Safety first, in the order it happened, whatever the log and the status said meanwhile.
  QCOMPARE(heard.said.mid(0, 2),
           (QStringList{"LINK LOST WHILE DRIVING. ROBOT MAY STILL BE MOVING. RECONNECTING TO STOP IT", "LINK LOST"}));
  QVERIFY(heard.said.contains("DECK STATUS. LINK OFFLINE") || heard.said.contains("DECK STATUS. LINKING"));

  heard.said.clear();
  rig.link().connectNow();
  rig.link().setOnline(true);
  rig.clock.advance(20 * Announcer::kGapMs);
  QVERIFY2(heard.said.contains("LINK BACK"), qPrintable(heard.said.join('\n')));
  QVERIFY(heard.said.contains("DECK STATUS. ROBOT ONLINE"));
  QVERIFY(heard.said.contains("CONTROL LINK. STOPS DELIVERED"));  // the log's newest line, without its time

  // RELINK ends the link on purpose: no "LINK LOST"; the status says what happens.
  heard.said.clear();
  rig.deck->relink();
  rig.clock.advance(deck::DeckModel::kRelinkDelayMs);
  rig.link().connectNow();
  rig.link().setOnline(true);
  rig.clock.advance(20 * Announcer::kGapMs);
  QVERIFY2(!heard.said.contains("LINK LOST") && !heard.said.contains("LINK BACK"), qPrintable(heard.said.join('\n')));
  QVERIFY2(heard.said.contains("DECK STATUS. ROBOT ONLINE"), qPrintable(heard.said.join('\n')));

  // Once the deck's announcements are gone (the screen closing), its teardown says nothing.
  heard.said.clear();
  announcements.reset();
  rig.deck->shutDown();
  rig.clock.advance(20 * Announcer::kGapMs);
  QCOMPARE(heard.said, QStringList());
}

void TestDeckAnnouncements::terminalResult() {
  DeckRig rig;
  rig.online();
  Heard heard(rig.clock);
  TerminalRig t;
  deck::DeckAnnouncements announcements(*rig.deck, t.model, *heard.screen);
  t.inMenu();
  t.press(terminal::TerminalKey::Enter);  // DISPENSE
  t.model.onResult(jsonMap(R"({"target_id":"dev-1","item_id":"act","success":true,"lines":["[OK] DONE","CUP // 2"]})"));
  t.press(terminal::TerminalKey::Enter);  // back to the menu: nothing more to say
  rig.clock.advance(20 * Announcer::kGapMs);
  t.clock.advance(20 * Announcer::kGapMs);
  QVERIFY2(heard.said.contains("[OK] DONE. CUP. 2"), qPrintable(heard.said.join('\n')));
  QCOMPARE(heard.said.count("[OK] DONE. CUP. 2"), 1);
}

QTEST_MAIN(TestDeckAnnouncements)
#include "test_deckannouncements.moc"
