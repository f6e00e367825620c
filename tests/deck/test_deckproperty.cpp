// The deck's safety property over seeded random sequences of operator and link events, against
// the deck model and a recording link. At every quiet point:
// - every motion, brake or hold profile whose last command on the live connection was "on" is
//   physically held right now, and holding is allowed (controls enabled, no overlay, window
//   focused);
// - opposite directions are never both on;
// - a connection carries no motion start before a fresh press made on it since the deck last
//   began taking input (the robot online, an overlay closed, the focus back, a new deck): keys
//   held across those moments, and their repeats (marked or plain presses), start nothing; a
//   gamepad's deflection counts as a press only once the pad has rested (every mapped axis inside
//   its dead zone, every mapped button up) since it arrived and since the deck began taking input;
// - a connection the console ends has everything switched off before it closes;
// and after everything is released the robot is stopped.
//
// PELORIN_DECK_PROPERTY_SEQUENCES (default 10000) and PELORIN_DECK_PROPERTY_SEED (the first seed,
// default 1) set the run; bench/deck/property.sh runs the long form. A failing seed is shrunk to
// a minimal sequence, which is printed.

#include <QtTest>

#include <functional>

#include "deckrig.h"
#include "deckscript.h"

using namespace pelorin;
using namespace deckfake;
using namespace deckscript;

Q_DECLARE_METATYPE(QList<deckscript::Event>)

namespace {

const QString kHoldKey = "E";
const QString kHoldProfile = "winch";

// The test robot's bindings: forward may be rebound to "drive.fast" while held.
profiles::ControlProfileBindings bindingsFor(int forward) {
  auto b = allBindings();
  b.set("motion.forward", forward == 0 ? "motion.forward" : forward == 1 ? "drive.fast" : "");
  return b;
}

profiles::ActiveHardwareProfiles profilesFor(bool withWinch) {
  QJsonArray list;
  const auto standard = standardProfiles();
  for (const auto& p : standard.profiles()) {
    if (!withWinch && p.id() == kHoldProfile) continue;
    list.append(p.toJson());
  }
  list.append(QJsonObject{{"id", "drive.fast"}, {"label", "FAST"}, {"mode", "axis"}});
  return profiles::ActiveHardwareProfiles::fromJson(list);
}

profiles::DeckLayout testLayout() {
  profiles::DeckLayout layout;
  layout.shortcuts = {profiles::DeckShortcut{"hold", kHoldKey, kHoldProfile, {}, profiles::ShortcutBehavior::Hold, {}},
                      profiles::DeckShortcut{"fire", "Q", "beacon", {}, profiles::ShortcutBehavior::Trigger, {}}};
  return layout;
}

// What a profile id is to the checker: a direction, the brake, the hold shortcut, or nothing it
// watches (lights, the beacon, the servo).
enum class Role { None, Up, Down, Left, Right, Brake, Hold };

Role roleOf(const QString& id) {
  if (id == "motion.forward" || id == "drive.fast") return Role::Up;
  if (id == "motion.reverse") return Role::Down;
  if (id == "motion.left") return Role::Left;
  if (id == "motion.right") return Role::Right;
  if (id == "motion.brake") return Role::Brake;
  if (id == kHoldProfile) return Role::Hold;
  return Role::None;
}

Role roleOf(Direction d) {
  return static_cast<Role>(static_cast<int>(d) + 1);
}

// Plays one sequence on a fresh rig and returns the first breach, or "" when none.
class Run {
 public:
  explicit Run(const QList<Event>& events) : events_(events) { shape_.setMapping(scriptPadMapping()); }
  // The deck's teardown still sends; the checker's state is gone by then.
  ~Run() { rig_.journal.observer = nullptr; }

  QString play() {
    rig_.storage.writeBindings(rig_.robotId, bindingsFor(0));
    rig_.storage.writeActiveProfiles(rig_.robotId, profilesFor(true));
    rig_.storage.writeDeckLayout(rig_.robotId, testLayout());
    rig_.withMedia = true;
    rig_.journal.observer = [this](const Wire& w) { observe(w); };
    openDeck();

    for (qsizetype i = 0; i < events_.size() && failure_.isEmpty(); ++i) {
      if (!admit(events_[i], down_)) continue;
      step(events_[i]);
      if (failure_.isEmpty()) checkQuiet();
      if (!failure_.isEmpty()) failedAt_ = i;
    }
    if (!failure_.isEmpty()) return failure_;
    // Everything is let go: the robot is stopped.
    for (const Event& e : releaseAll(down_)) {
      admit(e, down_);
      step(e);
      if (failure_.isEmpty()) checkQuiet();
      if (!failure_.isEmpty()) return failure_;
    }
    const int live = liveConnection();
    if (live) {
      for (auto it = on_[live].cbegin(); it != on_[live].cend(); ++it)
        if (it.value() && roleOf(it.key()) != Role::None)
          return QString("after everything was released, %1 is still on").arg(it.key());
    }
    return {};
  }

 private:
  void openDeck() {
    rig_.backs.clear();
    rig_.open();
    pad_.attach(*rig_.deck, down_);
    padRested_ = padNeutral();
  }

  bool padNeutral() const { return down_.gamepadPlugged && shape_.isNeutral(down_.gamepad); }
  // The pad's shaped deflection towards a direction's role.
  double padToward(Role role) const {
    if (!down_.gamepadPlugged) return 0;
    const auto& m = shape_.mapping();
    const double x = deck::gamepad::shapeAxis(deck::gamepad::rawToUnit(down_.gamepad.axes[0]), m.x);
    const double y = -deck::gamepad::shapeAxis(deck::gamepad::rawToUnit(down_.gamepad.axes[1]), m.y);
    switch (role) {
      case Role::Up:
        return y;
      case Role::Down:
        return -y;
      case Role::Left:
        return -x;
      case Role::Right:
        return x;
      default:
        return 0;
    }
  }
  bool padButton(const char* name) const {
    return down_.gamepadPlugged && down_.gamepad.buttons[static_cast<size_t>(deck::gamepad::buttonIndex(name))];
  }

  FakeDeckLink* link() const { return rig_.deck ? static_cast<FakeDeckLink*>(rig_.deck->link()) : nullptr; }

  int liveConnection() const {
    const FakeDeckLink* l = link();
    return l && l->phase() == DeckLink::Phase::Connected ? l->connection() : 0;
  }

  void step(const Event& e) {
    if (!rig_.deck) openDeck();
    const int liveBefore = liveConnection();
    const bool acceptedBefore = rig_.deck->controls().acceptsInput();
    stepOn(e);
    // The deck began taking input again: what was pressed before must be pressed anew.
    const int live = liveConnection();
    if (live && rig_.deck && rig_.deck->controls().acceptsInput() && (!acceptedBefore || live != liveBefore)) {
      pressedOn_[live].clear();
      padRested_ = padNeutral();
    }
  }

  void stepOn(const Event& e) {
    auto& deck = *rig_.deck;
    // A press that the deck may take counts as a press made on the live connection.
    if (e.kind == Kind::KeyDown || e.kind == Kind::PadDown) {
      const auto d = e.kind == Kind::PadDown ? std::optional<Direction>(e.direction) : driveDirectionOf(e.name);
      if (d) pressedOn_[liveConnection()].insert(roleOf(*d));
    }
    if (e.kind >= Kind::PadAxis && e.kind <= Kind::PadUnplug) {
      // `down_` has the event already; a deflection after a rest is a fresh press.
      if (e.kind == Kind::PadPlug || e.kind == Kind::PadUnplug) padRested_ = false;
      if (padNeutral()) padRested_ = true;
      const auto& m = shape_.mapping();
      for (Role r : {Role::Up, Role::Down, Role::Left, Role::Right})
        if (padRested_ && padToward(r) >= m.threshold) pressedOn_[liveConnection()].insert(r);
      pad_.play(e, down_);
      return;
    }
    if (playOperator(deck, e, keys_)) return;
    FakeDeckLink* l = link();
    switch (e.kind) {
      case Kind::PickerSwitch:
        // The list is open when an option is chosen; the root then builds a deck for the other robot.
        if (!deck.picker().isOpen()) deck.picker().toggle();
        deck.picker().choose(rig_.robotId == "BR-1" ? "BR-2" : "BR-1");
        rig_.deck.reset();
        rig_.robotId = rig_.robotId == "BR-1" ? "BR-2" : "BR-1";
        rig_.storage.writeBindings(rig_.robotId, bindingsFor(0));
        rig_.storage.writeActiveProfiles(rig_.robotId, profilesFor(true));
        rig_.storage.writeDeckLayout(rig_.robotId, testLayout());
        openDeck();
        return;
      case Kind::CloseWindow:
      case Kind::Terminate:
        deck.shutDown();
        rig_.deck.reset();
        return;
      case Kind::Connect:
        if (l) l->connectNow();
        return;
      case Kind::Drop:
        if (l) l->drop();
        return;
      case Kind::ConnectError:
        if (l) l->failConnect();
        return;
      case Kind::Retry:
        if (l) l->retry();
        return;
      case Kind::Online:
        if (l) l->setOnline(true);
        return;
      case Kind::Offline:
        if (l) l->setOnline(false);
        return;
      case Kind::Profiles:
        rig_.storage.writeActiveProfiles(rig_.robotId, profilesFor(e.n != 0));
        return;
      case Kind::Rebind:
        rig_.storage.writeBindings(rig_.robotId, bindingsFor(e.n));
        return;
      case Kind::Media:
        if (l && l->fakeMedia()) {
          deck::DeckMediaState s;
          s.available = e.n != 0;
          s.speakerReady = e.n != 0;
          s.video = e.n != 0;
          l->fakeMedia()->report(s);
        }
        return;
      case Kind::Clock:
        rig_.clock.advance(e.n);
        if (!rig_.backs.isEmpty()) rig_.deck.reset();  // the root leaves the deck
        return;
      default:
        return;
    }
  }

  void observe(const Wire& w) {
    if (w.event == "auth_quellor") {
      on_[w.connection].clear();
      pressedOn_[w.connection].clear();
      return;
    }
    if (w.event == "close") {
      for (auto it = on_[w.connection].cbegin(); it != on_[w.connection].cend(); ++it)
        if (it.value() && roleOf(it.key()) != Role::None && failure_.isEmpty())
          failure_ = QString("connection %1 closed with %2 on").arg(w.connection).arg(it.key());
      return;
    }
    if (w.event != "profile_command" || !w.enabled) return;
    on_[w.connection][w.profileId] = *w.enabled;
    const Role role = roleOf(w.profileId);
    if (*w.enabled && role >= Role::Up && role <= Role::Right && !pressedOn_[w.connection].contains(role) &&
        failure_.isEmpty())
      failure_ = QString("connection %1 started %2 before a press made on it").arg(w.connection).arg(w.profileId);
  }

  bool physicallyHeld(Role role) const {
    if (role == Role::Brake) {
      if (!down_.brakes.isEmpty() || padButton("a")) return true;
      for (auto it = down_.keys.cbegin(); it != down_.keys.cend(); ++it)
        if (it.value() == "SPACE") return true;
      return false;
    }
    if (role == Role::Hold) {
      if (padButton("x")) return true;
      for (auto it = down_.keys.cbegin(); it != down_.keys.cend(); ++it)
        if (it.value() == kHoldKey) return true;
      return false;
    }
    for (auto it = down_.keys.cbegin(); it != down_.keys.cend(); ++it)
      if (const auto d = driveDirectionOf(it.value()); d && roleOf(*d) == role) return true;
    for (auto it = down_.pads.cbegin(); it != down_.pads.cend(); ++it)
      if (roleOf(it.value()) == role) return true;
    // The stick holds a direction down to the threshold less the hysteresis.
    const auto& m = shape_.mapping();
    return padToward(role) > 0 && padToward(role) >= m.threshold - m.hysteresis;
  }

  void checkQuiet() {
    const int live = liveConnection();
    if (!live) return;
    const auto& deck = *rig_.deck;
    const bool allowed = deck.controlsEnabled() && !deck.anyOverlayOpen() && deck.windowActive() && !deck.isShutDown();
    QSet<Role> onRoles;
    for (auto it = on_[live].cbegin(); it != on_[live].cend(); ++it) {
      const Role role = roleOf(it.key());
      if (!it.value() || role == Role::None) continue;
      onRoles.insert(role);
      if (!physicallyHeld(role)) {
        failure_ = QString("%1 is on but nothing holds it").arg(it.key());
        return;
      }
      if (!allowed) {
        failure_ = QString("%1 is on while holding is not allowed (controls %2, overlay %3, window %4)")
                       .arg(it.key())
                       .arg(deck.controlsEnabled())
                       .arg(deck.anyOverlayOpen())
                       .arg(deck.windowActive());
        return;
      }
    }
    if ((onRoles.contains(Role::Up) && onRoles.contains(Role::Down)) ||
        (onRoles.contains(Role::Left) && onRoles.contains(Role::Right)))
      failure_ = "opposite directions are both on";
  }

  QList<Event> events_;
  // The application's key state: it outlives every deck of the run.
  shell::PhysicalKeys keys_{[] { return std::nullopt; }};
  DeckRig rig_;
  Physical down_;
  PadPlayer pad_;
  deck::gamepad::GamepadDrive shape_;  // the mapping's rest test, never attached
  bool padRested_ = false;
  QHash<int, QHash<QString, bool>> on_;  // connection -> profile -> last enabled
  QHash<int, QSet<Role>> pressedOn_;     // connection -> directions pressed on it
  QString failure_;
  qsizetype failedAt_ = -1;
};

QString runOnce(const QList<Event>& events) {
  Run run(events);
  return run.play();
}

// The smallest sequence (by removing events one or a chunk at a time) that still fails.
QList<Event> shrink(QList<Event> events) {
  for (qsizetype chunk = events.size() / 2; chunk >= 1; chunk /= 2) {
    bool progress = true;
    while (progress) {
      progress = false;
      for (qsizetype at = 0; at + chunk <= events.size(); at += chunk) {
        QList<Event> fewer = events;
        fewer.remove(at, chunk);
        if (!runOnce(fewer).isEmpty()) {
          events = fewer;
          progress = true;
          break;
        }
      }
    }
  }
  return events;
}

qint64 envNumber(const char* name, qint64 fallback) {
  bool ok = false;
  const qint64 v = qEnvironmentVariable(name).toLongLong(&ok);
  return ok ? v : fallback;
}

}  // namespace

class TestDeckProperty : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QLoggingCategory::setFilterRules("pelorin.*.warning=false"); }

  void holdsForRandomSequences() {
    const qint64 count = envNumber("PELORIN_DECK_PROPERTY_SEQUENCES", 10000);
    const qint64 first = envNumber("PELORIN_DECK_PROPERTY_SEED", 1);
    for (qint64 seed = first; seed < first + count; ++seed) {
      const auto events = generate(static_cast<quint64>(seed), 10 + static_cast<int>(seed % 50));
      const QString failure = runOnce(events);
      if (failure.isEmpty()) continue;
      const QList<Event> minimal = shrink(events);
      QStringList lines;
      for (const Event& e : minimal) lines << "  " + e.text();
      const QString report = QString("seed %1: %2\nminimal reproduction (%3 events, then everything released):\n%4")
                                 .arg(seed)
                                 .arg(runOnce(minimal))
                                 .arg(minimal.size())
                                 .arg(lines.join('\n'));
      QFAIL(qPrintable(report));
    }
  }

  // The named cases, as sequences the property checks.
  void namedCases_data() {
    QTest::addColumn<QList<Event>>("events");
    const Event connect = ev(Kind::Connect), online = ev(Kind::Online);
    auto down = [](const QString& k, pelorin::deck::FocusKind f = pelorin::deck::FocusKind::Deck) {
      return ev(Kind::KeyDown, k, k, 0, f);
    };
    auto up = [](const QString& k) { return ev(Kind::KeyUp, k); };
    QTest::newRow("auto-repeat") << QList<Event>{
        connect, online, down("W"), ev(Kind::Repeat, "W"), ev(Kind::Repeat, "W"), up("W")};
    QTest::newRow("W held, a click into the chat composer, W up")
        << QList<Event>{connect, online, down("W"), down("SPACE", pelorin::deck::FocusKind::TextField), up("W")};
    QTest::newRow("a picker switch while driving")
        << QList<Event>{connect, online, down("W"), ev(Kind::PickerSwitch), connect, online, up("W")};
    QTest::newRow("a reconnect while W is held")
        << QList<Event>{connect, online, down("W"), ev(Kind::Drop), connect, online, ev(Kind::Repeat, "W")};
    const Event plainRepeat = ev(Kind::PressRepeat, "W");
    QTest::newRow("W held across a reconnect, its repeats as plain presses") << QList<Event>{
        connect, online, down("W"), ev(Kind::Drop), connect, plainRepeat, online, plainRepeat, plainRepeat, up("W")};
    QTest::newRow("W held while the robot goes offline and online again")
        << QList<Event>{connect, online, down("W"), ev(Kind::Offline), plainRepeat, online, plainRepeat, up("W")};
    QTest::newRow("W held across a new deck")
        << QList<Event>{connect, online, down("W"), ev(Kind::PickerSwitch), connect, online, plainRepeat, up("W")};
    QTest::newRow("W held while an overlay closes") << QList<Event>{
        connect,     online, down("W"), ev(Kind::SpeakerOpen), ev(Kind::SetupOpen), plainRepeat, ev(Kind::SetupClose),
        plainRepeat, up("W")};
    QTest::newRow("W held, a long outage, then a termination signal") << QList<Event>{connect,
                                                                                      online,
                                                                                      down("W"),
                                                                                      ev(Kind::Drop),
                                                                                      ev(Kind::Clock, {}, {}, 30000),
                                                                                      plainRepeat,
                                                                                      ev(Kind::Terminate),
                                                                                      plainRepeat,
                                                                                      up("W")};
  }
  void namedCases() {
    QFETCH(QList<Event>, events);
    QCOMPARE(runOnce(events), QString());
  }
};

QTEST_GUILESS_MAIN(TestDeckProperty)
#include "test_deckproperty.moc"
