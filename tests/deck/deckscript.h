#pragma once

// Seeded, physically consistent sequences of operator and link events for the deck's safety
// property, and the operator's side of playing them on a deck model. A key or pointer is released
// only while it is down, pressed only while it is up, and repeats only while it is down; whatever
// is still down is released at the end of a sequence. The link's side (connect, drop, online ...)
// is played by the rig that owns the link: a recording link or a real hub link with the fleet
// simulator.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <random>

#include "deck/crewchat.h"
#include "deck/deckkey.h"
#include "deck/deckmodel.h"
#include "deck/gamepad/gamepaddrive.h"
#include "deck/rosterpicker.h"
#include "deckrig.h"
#include "hub/hublink.h"
#include "shell/physicalkeys.h"

namespace deckscript {

using pelorin::hub::Direction;

enum class Kind {
  // operator
  KeyDown,      // key (physical), name (what it produces now), ctrl, focus
  KeyUp,        // key (physical), name
  Repeat,       // key: an auto-repeat release/press pair, both marked as auto-repeat
  PressRepeat,  // key: an auto-repeat as a plain press (X with repeats as presses only)
  PadDown,      // n (pointer id), direction
  PadUp,        // n; cancel/leave/lost capture alike
  BrakeDown,    // n: the BRAKE button under a pointer
  BrakeUp,      // n
  Blur,         // the window loses the focus (or the program is hidden)
  Refocus,      // the window has the focus again
  SetupOpen,
  SetupClose,
  SpeakerOpen,
  SpeakerClose,
  PickerToggle,
  PickerClose,   // a press outside or Escape
  PickerSwitch,  // another robot chosen: the root replaces the deck
  Chat,          // a chat message sent from the composer
  Standby,
  Relink,
  Exit,         // MENU
  CloseWindow,  // the window closes while the deck is open
  Terminate,    // a termination signal: the same orderly quit as closing the window
  Slider,       // n: a power slider to n (forward when direction is Up, else maneuver)
  // the gamepad (plugged in when the run starts)
  PadAxis,        // n: the left stick's Y (direction Up) or X (direction Left) to n
  PadButtonDown,  // key: "a" (brake), "x" (the hold shortcut's key), "y" (the trigger shortcut's key)
  PadButtonUp,    // key
  PadPlug,
  PadUnplug,
  // link
  Connect,
  Drop,
  ConnectError,
  Retry,
  Online,
  Offline,
  Profiles,  // n: 0 without the hold shortcut's profile, 1 with it
  Rebind,    // n: 0 forward bound to "motion.forward", 1 to "drive.fast", 2 unbound
  Media,     // n: 1 available with the speaker ready, 0 gone
  Clock,     // n ms
};

struct Event {
  Kind kind = Kind::Clock;
  QString key;
  QString name;
  bool ctrl = false;
  pelorin::deck::FocusKind focus = pelorin::deck::FocusKind::Deck;
  int n = 0;
  Direction direction = Direction::Up;

  QString text() const;
};

inline Event ev(Kind kind, const QString& key = {}, const QString& name = {}, int n = 0,
                pelorin::deck::FocusKind focus = pelorin::deck::FocusKind::Deck) {
  Event e;
  e.kind = kind;
  e.key = key;
  e.name = name.isEmpty() ? key : name;
  e.n = n;
  e.focus = focus;
  return e;
}

// The physical keys the generator plays, and the names a key may produce instead (Shift, another
// layout). E holds the winch, Q fires the beacon (shortcuts of the test layout), H a headlight.
inline const QStringList& physicalKeys() {
  static const QStringList k{"W",          "A",     "S", "D", "ARROWUP", "ARROWDOWN", "ARROWLEFT",
                             "ARROWRIGHT", "SPACE", "E", "Q", "H",       "Z"};
  return k;
}

inline QString focusName(pelorin::deck::FocusKind f) {
  switch (f) {
    case pelorin::deck::FocusKind::Deck:
      return "deck";
    case pelorin::deck::FocusKind::TextField:
      return "text";
    case pelorin::deck::FocusKind::List:
      return "list";
    case pelorin::deck::FocusKind::RangeSlider:
      return "slider";
  }
  return {};
}

inline QString directionName(Direction d) {
  static const char* k[] = {"Up", "Down", "Left", "Right"};
  return k[static_cast<int>(d)];
}

inline QString Event::text() const {
  switch (kind) {
    case Kind::KeyDown:
      return QString("key down %1%2%3 focus=%4")
          .arg(key, name != key ? " producing " + name : QString(), ctrl ? " +Ctrl" : "", focusName(focus));
    case Kind::KeyUp:
      return QString("key up %1%2").arg(key, name != key ? " producing " + name : QString());
    case Kind::Repeat:
      return "auto-repeat " + key;
    case Kind::PressRepeat:
      return "auto-repeat " + key + " as a plain press";
    case Kind::PadDown:
      return QString("pad %1 down pointer %2").arg(directionName(direction)).arg(n);
    case Kind::PadUp:
      return QString("pad up pointer %1").arg(n);
    case Kind::BrakeDown:
      return QString("BRAKE down pointer %1").arg(n);
    case Kind::BrakeUp:
      return QString("BRAKE up pointer %1").arg(n);
    case Kind::Blur:
      return "window focus lost";
    case Kind::Refocus:
      return "window focused";
    case Kind::SetupOpen:
      return "SETUP";
    case Kind::SetupClose:
      return "setup editor closed";
    case Kind::SpeakerOpen:
      return "SPEAKER";
    case Kind::SpeakerClose:
      return "speaker dialog closed";
    case Kind::PickerToggle:
      return "picker trigger";
    case Kind::PickerClose:
      return "picker list closed";
    case Kind::PickerSwitch:
      return "picker: switch robot";
    case Kind::Chat:
      return "chat message sent";
    case Kind::Standby:
      return "standby switch";
    case Kind::Relink:
      return "RELINK";
    case Kind::Exit:
      return "MENU";
    case Kind::CloseWindow:
      return "window closed";
    case Kind::Terminate:
      return "termination signal";
    case Kind::Slider:
      return QString("%1 power slider to %2").arg(direction == Direction::Up ? "forward" : "maneuver").arg(n);
    case Kind::PadAxis:
      return QString("gamepad stick %1 to %2").arg(direction == Direction::Up ? "Y" : "X").arg(n);
    case Kind::PadButtonDown:
      return "gamepad button " + key + " down";
    case Kind::PadButtonUp:
      return "gamepad button " + key + " up";
    case Kind::PadPlug:
      return "gamepad plugged in";
    case Kind::PadUnplug:
      return "gamepad unplugged";
    case Kind::Connect:
      return "link: connect";
    case Kind::Drop:
      return "link: disconnect";
    case Kind::ConnectError:
      return "link: connect error";
    case Kind::Retry:
      return "link: reconnection attempt";
    case Kind::Online:
      return "link: robot online";
    case Kind::Offline:
      return "link: robot offline";
    case Kind::Profiles:
      return n ? "link: profile list with the winch" : "link: profile list without the winch";
    case Kind::Rebind:
      return QString("rebind forward to %1").arg(n == 0 ? "motion.forward" : n == 1 ? "drive.fast" : "nothing");
    case Kind::Media:
      return n ? "media: available" : "media: gone";
    case Kind::Clock:
      return QString("clock +%1 ms").arg(n);
  }
  return {};
}

// What is physically down: keys (physical -> the name produced at the press), pad pointers
// (id -> direction), BRAKE pointers, and the gamepad (plugged in or not, and its controls).
struct Physical {
  QHash<QString, QString> keys;
  QHash<int, Direction> pads;
  QSet<int> brakes;
  bool gamepadPlugged = true;
  pelorin::deck::gamepad::PadState gamepad;
};

// The gamepad's mapping in these runs: the left stick drives with the power of its deflection, A
// brakes, X and Y stand for the test layout's hold (E) and trigger (Q) shortcut keys.
inline pelorin::deck::gamepad::GamepadMapping scriptPadMapping() {
  pelorin::deck::gamepad::GamepadMapping m;
  m.deflectionPower = true;
  m.buttonKeys.insert("x", "E");
  m.buttonKeys.insert("y", "Q");
  return m;
}

inline int padAxisOf(const Event& e) {
  return e.direction == Direction::Up ? 1 : 0;
}
inline int padButtonOf(const Event& e) {
  return pelorin::deck::gamepad::buttonIndex(e.key);
}

inline std::optional<Direction> driveDirectionOf(const QString& name) {
  if (name == "W" || name == "ARROWUP") return Direction::Up;
  if (name == "S" || name == "ARROWDOWN") return Direction::Down;
  if (name == "A" || name == "ARROWLEFT") return Direction::Left;
  if (name == "D" || name == "ARROWRIGHT") return Direction::Right;
  return std::nullopt;
}

// Makes one sequence of `length` events from `seed`, tracking what is physically down so that
// every event is possible; the closing releases are not part of it (see releaseAll()).
inline QList<Event> generate(quint64 seed, int length, bool linkEvents = true) {
  std::mt19937_64 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<quint64>(n)); };
  Physical down;
  pelorin::deck::FocusKind focus = pelorin::deck::FocusKind::Deck;
  int nextPointer = 1;
  QList<Event> out;
  const auto& keys = physicalKeys();
  while (out.size() < length) {
    Event e;
    if (pick(100) < 14) {
      // The gamepad: the stick (drift inside the dead zone too), its buttons, unplug and re-plug.
      static const int kValues[] = {0,     0,      1500,  -2500,  4500,  -4800, -16000,
                                    20000, -20000, 26000, -30000, 32767, -32768};
      const int what = pick(10);
      if (what < 5) {
        e.kind = Kind::PadAxis;
        e.direction = pick(2) ? Direction::Up : Direction::Left;
        e.n = kValues[pick(static_cast<int>(std::size(kValues)))];
        down.gamepad.axes[static_cast<size_t>(padAxisOf(e))] = static_cast<qint16>(e.n);
      } else if (what < 9) {
        static const char* kButtons[] = {"a", "x", "y"};
        e.key = QString::fromLatin1(kButtons[pick(3)]);
        auto& b = down.gamepad.buttons[static_cast<size_t>(padButtonOf(e))];
        e.kind = b ? Kind::PadButtonUp : Kind::PadButtonDown;
        b = !b;
      } else {
        e.kind = down.gamepadPlugged ? Kind::PadUnplug : Kind::PadPlug;
        down.gamepadPlugged = !down.gamepadPlugged;
      }
      out.append(e);
      continue;
    }
    const int roll = pick(100);
    if (roll < 26) {
      // A key goes down (or repeats, when it is already down).
      e.key = keys[pick(keys.size())];
      if (down.keys.contains(e.key)) {
        e.kind = pick(2) ? Kind::Repeat : Kind::PressRepeat;
      } else {
        e.kind = Kind::KeyDown;
        e.name = pick(12) == 0 ? keys[pick(keys.size())] : e.key;
        e.ctrl = pick(15) == 0;
        e.focus = focus;
        down.keys.insert(e.key, e.name);
      }
    } else if (roll < 46) {
      if (down.keys.isEmpty()) continue;
      const QStringList held = down.keys.keys();
      e.kind = Kind::KeyUp;
      e.key = held[pick(held.size())];
      e.name = pick(10) == 0 ? keys[pick(keys.size())] : down.keys.value(e.key);
      down.keys.remove(e.key);
    } else if (roll < 52) {
      e.kind = Kind::PadDown;
      e.n = nextPointer++;
      e.direction = static_cast<Direction>(pick(4));
      down.pads.insert(e.n, e.direction);
    } else if (roll < 57) {
      if (down.pads.isEmpty()) continue;
      const auto ids = down.pads.keys();
      e.kind = Kind::PadUp;
      e.n = ids[pick(ids.size())];
      down.pads.remove(e.n);
    } else if (roll < 59) {
      e.kind = Kind::BrakeDown;
      e.n = nextPointer++;
      down.brakes.insert(e.n);
    } else if (roll < 61) {
      if (down.brakes.isEmpty()) continue;
      e.kind = Kind::BrakeUp;
      e.n = *down.brakes.begin();
      down.brakes.remove(e.n);
    } else if (roll < 64) {
      // The focus moves (a click into the chat composer, the picker list, a slider, the deck).
      focus = static_cast<pelorin::deck::FocusKind>(pick(4));
      continue;
    } else if (roll < 78) {
      static const Kind kOperator[] = {Kind::Blur,        Kind::Refocus,      Kind::Refocus,      Kind::SetupOpen,
                                       Kind::SetupClose,  Kind::SpeakerOpen,  Kind::SpeakerClose, Kind::PickerToggle,
                                       Kind::PickerClose, Kind::PickerSwitch, Kind::Chat,         Kind::Standby,
                                       Kind::Relink,      Kind::Exit,         Kind::CloseWindow,  Kind::Slider,
                                       Kind::Terminate};
      e.kind = kOperator[pick(static_cast<int>(std::size(kOperator)))];
      if (e.kind == Kind::Slider) {
        e.direction = pick(2) ? Direction::Up : Direction::Down;
        e.n = 15 + pick(95);
      }
    } else if (roll < 92) {
      if (!linkEvents) continue;
      static const Kind kLink[] = {Kind::Connect,  Kind::Connect, Kind::Online, Kind::Online,
                                   Kind::Offline,  Kind::Drop,    Kind::Retry,  Kind::ConnectError,
                                   Kind::Profiles, Kind::Rebind,  Kind::Media};
      e.kind = kLink[pick(static_cast<int>(std::size(kLink)))];
      e.n = e.kind == Kind::Rebind ? pick(3) : pick(2);
    } else {
      e.kind = Kind::Clock;
      // Up to a long outage: the hub away for half a minute.
      static const int kSteps[] = {1, 60, 119, 120, 500, 1000, 5000, 30000};
      e.n = kSteps[pick(static_cast<int>(std::size(kSteps)))];
    }
    out.append(e);
  }
  return out;
}

// The releases of whatever `down` holds, in a fixed order.
inline QList<Event> releaseAll(const Physical& down) {
  QList<Event> out;
  QStringList keys = down.keys.keys();
  keys.sort();
  for (const QString& k : keys) out.append(ev(Kind::KeyUp, k, down.keys.value(k)));
  QList<int> pads = down.pads.keys();
  std::sort(pads.begin(), pads.end());
  for (int id : pads) out.append(ev(Kind::PadUp, {}, {}, id));
  QList<int> brakes = down.brakes.values();
  std::sort(brakes.begin(), brakes.end());
  for (int id : brakes) out.append(ev(Kind::BrakeUp, {}, {}, id));
  const auto& names = pelorin::deck::gamepad::buttonNames();
  for (int b = 0; b < pelorin::deck::gamepad::kButtonCount; ++b)
    if (down.gamepad.buttons[static_cast<size_t>(b)]) out.append(ev(Kind::PadButtonUp, names[b]));
  for (int a : {1, 0}) {
    if (down.gamepad.axes[static_cast<size_t>(a)] == 0) continue;
    Event e = ev(Kind::PadAxis);
    e.direction = a == 1 ? Direction::Up : Direction::Left;
    out.append(e);
  }
  return out;
}

// Whether `e` is possible with `down` as it is (a shrunk sequence may have lost the press of a
// release); updates `down` when it is.
inline bool admit(const Event& e, Physical& down) {
  switch (e.kind) {
    case Kind::KeyDown:
      if (down.keys.contains(e.key)) return false;
      down.keys.insert(e.key, e.name);
      return true;
    case Kind::KeyUp:
      return down.keys.remove(e.key) > 0;
    case Kind::Repeat:
    case Kind::PressRepeat:
      return down.keys.contains(e.key);
    case Kind::PadDown:
      if (down.pads.contains(e.n)) return false;
      down.pads.insert(e.n, e.direction);
      return true;
    case Kind::PadUp:
      return down.pads.remove(e.n) > 0;
    case Kind::BrakeDown:
      if (down.brakes.contains(e.n)) return false;
      down.brakes.insert(e.n);
      return true;
    case Kind::BrakeUp:
      return down.brakes.remove(e.n);
    case Kind::PadAxis:
      down.gamepad.axes[static_cast<size_t>(padAxisOf(e))] = static_cast<qint16>(e.n);
      return true;
    case Kind::PadButtonDown:
    case Kind::PadButtonUp: {
      auto& b = down.gamepad.buttons[static_cast<size_t>(padButtonOf(e))];
      if (b == (e.kind == Kind::PadButtonDown)) return false;
      b = !b;
      return true;
    }
    case Kind::PadPlug:
    case Kind::PadUnplug:
      if (down.gamepadPlugged == (e.kind == Kind::PadPlug)) return false;
      down.gamepadPlugged = !down.gamepadPlugged;
      return true;
    default:
      return true;
  }
}

inline pelorin::deck::DeckKey keyEvent(const Event& e, bool autoRepeat = false) {
  pelorin::deck::DeckKey k = deckfake::keyOn(e.key, e.name.isEmpty() ? e.key : e.name);
  k.ctrl = e.ctrl;
  k.autoRepeat = autoRepeat;
  return k;
}

// The operator's gamepad for the deck that is open: one drive source per deck, fed the physical
// state (which outlives decks and unplugging).
struct PadPlayer {
  std::unique_ptr<pelorin::deck::gamepad::GamepadDrive> drive;

  // A new deck: a new source for it; a pad plugged in arrives with what it holds.
  void attach(pelorin::deck::DeckModel& deck, const Physical& down) {
    drive = std::make_unique<pelorin::deck::gamepad::GamepadDrive>();
    drive->setClock(deck.clock());
    drive->setMapping(scriptPadMapping());
    deck.addInputSource(drive.get());
    if (down.gamepadPlugged) drive->padArrived(down.gamepad);
  }
  // Plays a gamepad event (`down` already has it); false for other events.
  bool play(const Event& e, const Physical& down) {
    switch (e.kind) {
      case Kind::PadAxis:
      case Kind::PadButtonDown:
      case Kind::PadButtonUp:
        if (drive) drive->update(down.gamepad);
        return true;
      case Kind::PadPlug:
        if (drive) drive->padArrived(down.gamepad);
        return true;
      case Kind::PadUnplug:
        if (drive) drive->padGone();
        return true;
      default:
        return false;
    }
  }
};

// Plays an operator event on `deck` (the widget's side: what the screen forwards to the model).
// Keys go through the application's key state `keys` (kept across decks and links) as the deck's
// key filter takes them: a press of a key that is down already is a repeat, marked or not.
// Returns false for link events, which the caller plays.
inline bool playOperator(pelorin::deck::DeckModel& deck, const Event& e, pelorin::shell::PhysicalKeys& keys) {
  using pelorin::deck::DeckInputSource;
  using KeyKind = pelorin::shell::PhysicalKeys::Kind;
  auto& c = deck.controls();
  switch (e.kind) {
    case Kind::KeyDown:
      deck.keyPress(keyEvent(e, keys.classify(e.key, true, false) != KeyKind::Press), e.focus);
      return true;
    case Kind::KeyUp:
      deck.keyRelease(keyEvent(e, keys.classify(e.key, false, false) != KeyKind::Release));
      return true;
    case Kind::Repeat:
    case Kind::PressRepeat: {
      Event r = e;
      r.name = e.key;
      const bool marked = e.kind == Kind::Repeat;
      if (marked) deck.keyRelease(keyEvent(r, keys.classify(e.key, false, true) != KeyKind::Release));
      deck.keyPress(keyEvent(r, keys.classify(e.key, true, marked) != KeyKind::Press), pelorin::deck::FocusKind::Deck);
      return true;
    }
    case Kind::PadDown:
      c.padPress(e.direction, QString("pointer:%1").arg(e.n));
      return true;
    case Kind::PadUp:
      c.padRelease(QString("pointer:%1").arg(e.n));
      return true;
    case Kind::BrakeDown:
      if (!deck.anyOverlayOpen()) c.engageBrake();
      return true;
    case Kind::BrakeUp:
      c.releaseBrake();
      return true;
    case Kind::Blur:
      deck.setWindowActive(false);
      return true;
    case Kind::Refocus:
      deck.setWindowActive(true);
      return true;
    case Kind::SetupOpen:
      deck.openSetup();
      return true;
    case Kind::SetupClose:
      deck.closeSetup();
      return true;
    case Kind::SpeakerOpen:
      deck.openSoundDialog();
      return true;
    case Kind::SpeakerClose:
      deck.closeSoundDialog();
      return true;
    case Kind::PickerToggle:
      deck.picker().toggle();
      return true;
    case Kind::PickerClose:
      deck.picker().close();
      return true;
    case Kind::Chat:
      deck.chat().send("copy");
      return true;
    case Kind::Standby:
      deck.toggleStandby();
      return true;
    case Kind::Relink:
      deck.relink();
      return true;
    case Kind::Exit:
      deck.requestExit();
      return true;
    case Kind::Slider:
      if (e.direction == Direction::Up)
        c.setDrivePower(e.n);
      else
        c.setManeuverPower(e.n);
      return true;
    default:
      return false;
  }
}

}  // namespace deckscript
