/*
 * Drives the application root through navigation, robot choice, settings and exit, with fakes for
 * session, host and sound output and a manual clock. A Rig holds these collaborators; a test
 * changes the session's roster or calls the root, then reads the screen, the active robot, the
 * stored values and the cues played. Refusals are checked by their cue as well as by the unchanged
 * screen. Values that the root reads at its start must be stored before create(), which builds and
 * starts it. The settings tests build their own root instead, on a store that writes to disk or
 * counts writes.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "core/clock.h"
#include "shell/approot.h"
#include "shell/soundmanager.h"
#include "shellfakes.h"
#include "store/jsonread.h"
#include "store/localstore.h"
#include "store/sessionstore.h"

using namespace pelorin;
using shell::AppRoot;
using shell::DeckReturnTarget;
using shell::Screen;

namespace {

// Expiry is judged against this virtual time, not the real date, so kPast and kFuture keep their
// meaning whenever the tests run.
constexpr std::int64_t kNow = 1'800'000'000'000;  // 2027-01-15
const QString kPast = "2026-01-01T00:00:00Z";
const QString kFuture = "2030-01-01T00:00:00.000+02:00";

// One root with its collaborators; `cues` lists the cues played since the last take.
struct Rig {
  RecordingOutput::Log log;
  QObject gestures;
  store::SessionStore store;
  FakeSession session;
  shell::SoundManager sound{std::make_unique<RecordingOutput>(&log), &gestures};
  core::ManualClock clock{kNow};
  FakeRootHost host;
  std::unique_ptr<AppRoot> root;

  // Separate from construction so that a test can fill the store first. The log is cleared at the
  // end, so calls made during the start do not count as cues.
  void create() {
    root = std::make_unique<AppRoot>(store, session, sound, clock, &host);
    root->start();
    log.calls.clear();
  }
  // Keeps the play calls and cuts each at its first dot, so an entry "unhover.x:play" gives
  // "unhover". Reading empties the log; a test also calls this just to drop earlier cues.
  QStringList cues() {
    QStringList played;
    for (const QString& c : log.calls)
      if (c.endsWith(":play")) played << c.section('.', 0, 0);
    log.calls.clear();
    return played;
  }
  std::optional<QString> storedId() const { return store.get(shell::kActiveBrontalKey); }
};

// Counts the writes of the settings record.
class CountingStore final : public store::KeyValueStore {
 public:
  std::optional<QString> get(const QString& key) const override { return inner.get(key); }
  void set(const QString& key, const QString& value) override {
    // Other keys pass through uncounted, and stored() reads the inner store directly, so looking
    // at the record does not change the count.
    if (key == shell::kSystemSettingsKey) ++settingsWrites;
    inner.set(key, value);
  }
  void remove(const QString& key) override { inner.remove(key); }
  void clear() override { inner.clear(); }
  shell::SystemSettings stored() const { return shell::SystemSettings::load(inner); }

  store::SessionStore inner;
  int settingsWrites = 0;
};

}  // namespace

class TestAppRoot : public QObject {
  Q_OBJECT
 private slots:
  void firstStartWritesDefaultsAndRefusesRobotScreens() {
    Rig rig;
    rig.create();
    QCOMPARE(rig.root->screen(), Screen::Menu);
    QCOMPARE(rig.session.starts, 1);
    QCOMPARE(shell::SystemSettings::fromStoredText(rig.store.get(shell::kSystemSettingsKey)),
             shell::SystemSettings::defaults());
    // With no robot at all both screens are refused, each with its own cue, while the map and the
    // settings below open without one.
    rig.root->navigate(Screen::Deck);
    rig.root->navigate(Screen::Workshop);
    QCOMPARE(rig.root->screen(), Screen::Menu);
    QCOMPARE(rig.cues(), (QStringList{"unhover", "unhover"}));  // the warning cue
    rig.root->navigate(Screen::CityMap);
    QCOMPARE(rig.root->screen(), Screen::CityMap);
    rig.root->navigate(Screen::Settings);
    QCOMPARE(rig.root->screen(), Screen::Settings);
    QVERIFY(!rig.storedId());  // nothing written while the roster is loading
  }

  // Beside the sign-in control: why BRONTAL CONTROL and the workshop were refused while signed
  // out, and that the hub refused the token (which signs the operator out and leaves the deck).
  void signInNotices() {
    Rig rig;
    rig.create();
    QSignalSpy changed(rig.root.get(), &AppRoot::signInNoticeChanged);
    QCOMPARE(rig.root->signInNotice(), QString());
    rig.root->navigate(Screen::Workshop);
    QCOMPARE(rig.root->signInNotice(), QString("SIGN IN FIRST"));
    rig.root->navigate(Screen::Deck);
    // The second refusal leaves the same text in place, so the signal has been sent once and not
    // twice.
    QCOMPARE(changed.count(), 1);

    rig.session.token = "t";
    rig.session.setRoster({robot("BR-1"), robot("BR-2", kPast)});
    QCOMPARE(rig.root->signInNotice(), QString());
    rig.root->selectBrontal("BR-2");
    rig.root->navigate(Screen::Workshop);  // refused for the expiry, not for the sign-in
    QCOMPARE(rig.root->signInNotice(), QString());

    // The active BR-2 has expired, but the deck falls back to BR-1 and opens, which gives the
    // rejected sign-in a deck to leave.
    rig.root->navigate(Screen::Deck);
    QCOMPARE(rig.root->screen(), Screen::Deck);
    rig.root->signInRejected();
    QCOMPARE(rig.session.toggles, 1);  // the session's sign-out path
    QCOMPARE(rig.root->screen(), Screen::Menu);
    QCOMPARE(rig.root->signInNotice(), QString("SIGN-IN EXPIRED // SIGN IN AGAIN"));
    // A token the console already counts as signed out is not toggled (that would open the
    // sign-in page).
    rig.session.token.clear();
    rig.root->signInRejected();
    QCOMPARE(rig.session.toggles, 1);
    rig.session.token = "new";
    rig.session.setRoster({robot("BR-1")});
    QCOMPARE(rig.root->signInNotice(), QString());
  }

  // The defaults can be read off the rows that leave a member out: music 50, effects 100, overlay
  // on.
  void settingsReaders_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("musicVolume");
    QTest::addColumn<int>("sfxVolume");
    QTest::addColumn<QString>("hubUrl");
    QTest::addColumn<bool>("crtOverlay");
    const QString hub = shell::SystemSettings::defaults().hubUrl;
    // Fractions round half up: 49.5 becomes 50. The effects level is absent and so stays at 100.
    QTest::newRow("half up") << R"({"musicVolume":49.5})" << 50 << 100 << hub << true;
    // Values are brought into 0 to 100: 150 becomes 100 and 100.4 rounds to 100. In the next row
    // -3 and -0.4 both end at 0.
    QTest::newRow("above") << R"({"musicVolume":150,"sfxVolume":100.4})" << 100 << 100 << hub << true;
    QTest::newRow("below") << R"({"musicVolume":-3,"sfxVolume":-0.4})" << 0 << 0 << hub << true;
    // Text is not read as a number: the effects level stays at its default 100 and does not become
    // 7.
    QTest::newRow("text volume") << R"({"musicVolume":"50","sfxVolume":"7"})" << 50 << 100 << hub << true;
    QTest::newRow("number hub") << R"({"hubUrl":42,"crtOverlay":"no"})" << 50 << 100 << hub << true;
    // An empty address is still text and is kept, unlike the number in the row above, which gives
    // way to the default.
    QTest::newRow("empty hub kept") << R"({"hubUrl":"","crtOverlay":false})" << 50 << 100 << "" << false;
    // A text that does not parse is dropped as a whole: the 10 in it is not picked up.
    QTest::newRow("not json") << "{musicVolume: 10" << 50 << 100 << hub << true;
    QTest::newRow("array") << "[1,2]" << 50 << 100 << hub << true;
  }
  void settingsReaders() {
    QFETCH(QString, stored);
    QFETCH(int, musicVolume);
    QFETCH(int, sfxVolume);
    QFETCH(QString, hubUrl);
    QFETCH(bool, crtOverlay);
    const auto s = shell::SystemSettings::fromStoredText(stored);
    QCOMPARE(s.musicVolume, musicVolume);
    QCOMPARE(s.sfxVolume, sfxVolume);
    QCOMPARE(s.hubUrl, hubUrl);
    QCOMPARE(s.crtOverlay, crtOverlay);
  }

  void damagedRecordIsReplacedAtStartAndAppliedToSound() {
    QTemporaryDir dir;
    store::LocalStore store(dir.path() + "/s.sqlite");
    store.set(shell::kSystemSettingsKey, R"({"musicVolume":30,"sfxEnabled":false,"extra":1,"hubUrl":7})");
    Rig rig;
    AppRoot root(store, rig.session, rig.sound, rig.clock, &rig.host);
    root.start();
    // The stored level runs from 0 to 100 and the sound manager's from 0 to 1, so 30 becomes 0.3.
    QCOMPARE(rig.sound.musicVolume(), 0.3);
    QVERIFY(!rig.sound.sfxEnabled());
    const auto written = store::json::parseObject(store.get(shell::kSystemSettingsKey));
    QVERIFY(written.has_value());
    QCOMPARE(written->keys().size(), 8);  // whole record, unknown members dropped
    QVERIFY(!written->contains("extra"));
    QCOMPARE(written->value("hubUrl").toString(), shell::SystemSettings::defaults().hubUrl);

    store.set(shell::kSystemSettingsKey, "garbage");
    AppRoot again(store, rig.session, rig.sound, rig.clock, &rig.host);
    again.start();
    QCOMPARE(shell::SystemSettings::load(store), shell::SystemSettings::defaults());

    // The volume alone would wait for the write delay. The microphone choice writes at once and
    // takes the volume with it, so both are stored without moving the clock.
    again.setSfxVolume(40);
    again.setDesktopMicrophone("mic-1", "USB Mic");
    const auto s = shell::SystemSettings::load(store);
    QCOMPARE(s.sfxVolume, 40);
    QCOMPARE(s.desktopMicrophoneLabel, QString("USB Mic"));
    QCOMPARE(rig.sound.sfxVolume(), 0.4);
  }

  // A drag's changes reach the sound manager at once and the store once per window, with the
  // newest value, the window starting at the first unsaved change.
  void settingsWritesAreCoalesced_data() {
    QTest::addColumn<QString>("edit");
    QTest::newRow("music level drag") << "music";
    QTest::newRow("effects level drag") << "sfx";
    QTest::newRow("typing the hub address") << "hub";
  }
  void settingsWritesAreCoalesced() {
    QFETCH(QString, edit);
    constexpr int window = AppRoot::kSettingsWriteDelayMs;
    QVERIFY(window <= 500);  // the last value on disk within 0.5 s
    Rig rig;
    CountingStore store;
    AppRoot root(store, rig.session, rig.sound, rig.clock, &rig.host);
    root.start();
    QCOMPARE(store.settingsWrites, 1);  // the first pass writes back at once
    store.settingsWrites = 0;
    QSignalSpy changed(&root, &AppRoot::settingsChanged);
    // For a window of 400 ms this is (400 + 200) / 4 = 150 changes, the first at 0 ms and the last
    // at 596 ms.
    const int steps = (window + window / 2) / 4;  // one change every 4 ms for 1.5 windows
    for (int step = 1; step <= steps; ++step) {
      // Runs through 1 to 100, then 0 and up again. Neighbouring values differ, and the first
      // differs from the defaults 50 and 100, so each step is a real change and the signal count
      // equals the steps.
      const int v = step % 101;
      if (edit == "music") root.setMusicVolume(v);
      if (edit == "sfx") root.setSfxVolume(v);
      if (edit == "hub") root.setHubUrl(QString("https://hub.example/%1").arg(step));
      if (edit == "music") QCOMPARE(rig.sound.musicVolume(), v / 100.0);
      if (edit == "sfx") QCOMPARE(rig.sound.sfxVolume(), v / 100.0);
      rig.clock.advance(4);
    }
    QCOMPARE(changed.count(), steps);
    QCOMPARE(store.settingsWrites, 1);                                      // the first window
    // Rounds the window up to the 4 ms grid of the changes: 400 stays 400, 402 would give 404. The
    // change at that time finds the first write done and opens the second window.
    const int secondWindowStart = (window / 4 + (window % 4 ? 1 : 0)) * 4;  // the first change after it
    // Goes to 1 ms before the second write. With a window of 400 the loop ends at 600 ms and the
    // write is due at 800, so this advances 199 and the next step the last 1.
    rig.clock.advance(secondWindowStart + window - steps * 4 - 1);
    QCOMPARE(store.settingsWrites, 1);
    rig.clock.advance(1);
    QCOMPARE(store.settingsWrites, 2);
    QCOMPARE(store.stored(), root.settings());
    rig.clock.advance(5000);
    QCOMPARE(store.settingsWrites, 2);  // nothing left to write
  }

  void unsavedSettingsAreWrittenAtClose() {
    Rig rig;
    // Declared outside the block so that it outlives the root and can be read after the root's
    // destruction.
    CountingStore store;
    {
      AppRoot root(store, rig.session, rig.sound, rig.clock, &rig.host);
      root.start();
      root.setMusicVolume(12);
      root.setSfxVolume(34);
      // One millisecond short of the window, so the stored record is still the one from the start.
      rig.clock.advance(AppRoot::kSettingsWriteDelayMs - 1);
      QCOMPARE(store.stored().musicVolume, shell::SystemSettings::defaults().musicVolume);
    }
    // Destroying the root wrote both levels in one record: with the write at the start that makes
    // two. Its timer is gone as well.
    QCOMPARE(store.stored().musicVolume, 12);
    QCOMPARE(store.stored().sfxVolume, 34);
    QCOMPARE(store.settingsWrites, 2);
    QCOMPARE(rig.clock.pendingTimers(), 0);

    // A discrete edit writes at once and takes the unsaved level with it.
    AppRoot root(store, rig.session, rig.sound, rig.clock, &rig.host);
    root.start();
    root.setMusicVolume(70);
    root.setCrtOverlay(false);
    QCOMPARE(store.stored().musicVolume, 70);
    QVERIFY(!store.stored().crtOverlay);
    // The write made for the overlay also cancelled the delayed one, so the same record is not
    // written again.
    QCOMPARE(rig.clock.pendingTimers(), 0);
  }

  void deckPicksFirstUsableRobot() {
    Rig rig;
    rig.store.set(shell::kActiveBrontalKey, "a");
    rig.create();
    // Roster order decides: a and b have expired, so the deck takes c, the first usable one, and d
    // without an expiry is not reached.
    rig.session.setRoster({robot("a", kPast), robot("b", kPast), robot("c", kFuture), robot("d")});
    QCOMPARE(*rig.root->activeBrontalId(), QString("a"));  // present, so kept even though expired
    rig.root->navigate(Screen::Workshop);
    QCOMPARE(rig.root->screen(), Screen::Menu);  // workshop has no fallback
    QCOMPARE(rig.cues(), QStringList{"unhover"});
    rig.root->navigate(Screen::Deck);
    QCOMPARE(rig.root->screen(), Screen::Deck);
    QCOMPARE(*rig.root->activeBrontalId(), QString("c"));
    QCOMPARE(*rig.storedId(), QString("c"));
    QCOMPARE(rig.root->deckReturnTarget(), DeckReturnTarget::Menu);
    rig.root->back();
    QCOMPARE(rig.root->screen(), Screen::Menu);

    // The deck's own picker takes an expired robot without any test.
    rig.root->selectBrontal("b");
    QCOMPARE(*rig.root->activeBrontalId(), QString("b"));
    QVERIFY(rig.cues().isEmpty());
  }

  void everyRobotExpired() {
    Rig rig;
    rig.create();
    // The second date lies about two weeks before the rig's clock, so it has expired too. Neither
    // the menu nor the map choice can then open the deck.
    rig.session.setRoster({robot("a", kPast), robot("b", "2026-12-31T23:59:59Z")});
    rig.root->navigate(Screen::Deck);
    rig.root->selectSectorBrontal("b");
    QCOMPARE(rig.root->screen(), Screen::Menu);
    QCOMPARE(rig.cues(), (QStringList{"unhover", "unhover"}));
    // An unparseable expiry counts as not expired.
    rig.session.setRoster({robot("x", "soon"), robot("b", kPast)});
    rig.root->navigate(Screen::Deck);
    QCOMPARE(rig.root->screen(), Screen::Deck);
  }

  void mapChoiceRules() {
    Rig rig;
    rig.create();
    rig.session.setRoster({robot("a"), robot("b", kPast), robot("c")});
    rig.root->navigate(Screen::CityMap);
    // An id that is not in the roster and an expired robot are refused alike: a cue, no change of
    // screen and no change of the active robot.
    rig.root->selectSectorBrontal("zz");
    rig.root->selectSectorBrontal("b");
    QCOMPARE(rig.root->screen(), Screen::CityMap);
    QCOMPARE(*rig.root->activeBrontalId(), QString("a"));  // left as it was
    QCOMPARE(rig.cues(), (QStringList{"unhover", "unhover"}));
    rig.root->selectSectorBrontal("c");
    QCOMPARE(rig.root->screen(), Screen::Deck);
    QCOMPARE(*rig.root->activeBrontalId(), QString("c"));
    // The deck remembers that it was opened from the map, so the first back() leads to the map and
    // the second to the menu, which also sets the target back.
    QCOMPARE(rig.root->deckReturnTarget(), DeckReturnTarget::Map);
    rig.root->back();
    QCOMPARE(rig.root->screen(), Screen::CityMap);
    QCOMPARE(rig.root->deckReturnTarget(), DeckReturnTarget::Map);  // left as it is
    rig.root->back();
    QCOMPARE(rig.root->screen(), Screen::Menu);
    QCOMPARE(rig.root->deckReturnTarget(), DeckReturnTarget::Menu);
  }

  void followsTheRoster() {
    Rig rig;
    rig.store.set(shell::kActiveBrontalKey, "gone");
    rig.create();
    // Still loading: the stored id survives a slow or failed start.
    rig.session.setRoster({robot("a")}, false);
    QCOMPARE(*rig.storedId(), QString("gone"));
    rig.session.setRoster({robot("a"), robot("b")}, true);
    QCOMPARE(*rig.root->activeBrontalId(), QString("a"));
    QCOMPARE(*rig.storedId(), QString("a"));

    rig.root->selectBrontal("b");
    rig.root->navigate(Screen::Deck);
    QCOMPARE(rig.root->screen(), Screen::Deck);
    // The open deck's robot leaves the roster: back to the menu, first entry active.
    rig.session.setRoster({robot("a")});
    QCOMPARE(rig.root->screen(), Screen::Menu);
    QCOMPARE(*rig.storedId(), QString("a"));

    // Token expiry or sign-out empties the roster: key removed.
    rig.root->navigate(Screen::Deck);
    rig.session.setRoster({});
    QCOMPARE(rig.root->screen(), Screen::Menu);
    QVERIFY(!rig.root->activeBrontalId());
    QVERIFY(!rig.storedId());

    // Next sign-in: the first entry becomes active.
    rig.session.setRoster({robot("c"), robot("a")}, false);
    rig.session.setRoster({robot("c"), robot("a")}, true);
    QCOMPARE(*rig.storedId(), QString("c"));
  }

  // Unlike the deck, the workshop stays open when its robot leaves the roster, first with b taking
  // over and then with no robot at all.
  void workshopStaysWhenRosterEmpties() {
    Rig rig;
    rig.create();
    rig.session.setRoster({robot("a")});
    rig.root->navigate(Screen::Workshop);
    QCOMPARE(rig.root->screen(), Screen::Workshop);
    rig.session.setRoster({robot("b")});
    QCOMPARE(rig.root->screen(), Screen::Workshop);
    QCOMPARE(rig.root->activeBrontal()->id, QString("b"));
    rig.session.setRoster({});
    QCOMPARE(rig.root->screen(), Screen::Workshop);
    QVERIFY(!rig.root->activeBrontal());
    // Drops the cues so far, so that the comparison below sees just the one from Escape.
    rig.cues();
    // With no robot active the root itself takes Escape on the workshop. With a robot, as in
    // escapeByScreen(), it leaves the key to the screen.
    QVERIFY(rig.root->handleEscape(false));
    QCOMPARE(rig.root->screen(), Screen::Menu);
    QCOMPARE(rig.cues(), QStringList{"click"});
  }

  void escapeByScreen() {
    Rig rig;
    rig.create();
    rig.session.setRoster({robot("a")});
    rig.root->navigate(Screen::Settings);
    QVERIFY(!rig.root->handleEscape(true));  // held down: only the first key-down counts
    QCOMPARE(rig.root->screen(), Screen::Settings);
    QVERIFY(rig.root->handleEscape(false));
    QCOMPARE(rig.root->screen(), Screen::Menu);
    QCOMPARE(rig.cues(), QStringList{"click"});

    // For these screens the root returns false and changes nothing. The deck is opened from the
    // menu here, so back() returns there before the next round.
    for (Screen s : {Screen::Deck, Screen::Workshop, Screen::CityMap}) {
      rig.root->navigate(s);
      QVERIFY2(!rig.root->handleEscape(false), "the screen handles Escape itself");
      QCOMPARE(rig.root->screen(), s);
      rig.root->back();
    }
    QCOMPARE(rig.root->screen(), Screen::Menu);
    rig.cues();
    // On the menu Escape means leaving the application: the host accepts exit_app, so no further
    // way out is tried.
    QVERIFY(rig.root->handleEscape(false));
    QCOMPARE(rig.cues(), QStringList{"unhover"});
    QCOMPARE(rig.host.calls, QStringList{"exit_app"});
  }

  void exitFallsBackStepByStep() {
    Rig rig;
    rig.create();
    // A refused exit_app makes the root go on to destroy and then to close, in that order.
    rig.host.acceptExit = false;
    rig.root->exitApp();
    QCOMPARE(rig.host.calls, (QStringList{"exit_app", "destroy", "close"}));
  }
};

QTEST_MAIN(TestAppRoot)
#include "test_approot.moc"
