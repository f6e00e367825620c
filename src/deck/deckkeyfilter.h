#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

#include "deck/deckkey.h"
#include "shell/physicalkeys.h"

class QKeyEvent;
class QWidget;

namespace pelorin::deck {

class DeckModel;
}  // namespace pelorin::deck
namespace pelorin::terminal {
class VostrelTerminalModel;
struct TerminalKeyPress;
enum class TerminalKey;
}  // namespace pelorin::terminal
namespace pelorin::deck {

// The deck's keys at application level. The listener of the application's shell::PhysicalKeys while
// the deck is shown, it sees every key event once, at the window, before any widget, popup or
// dialog does:
// - every release goes to the model, whatever has the focus (a text field, the picker list, a
//   dialog), matched to its press by the physical key (the scan code);
// - a press goes to the model with the kind of widget that has the focus; a key the deck takes
//   goes no further, so a focused button never fires on Space (Space brakes) and a radio group
//   does not eat the arrow keys;
// - auto-repeated presses and releases reach the model marked as such (it ignores them); a press of
//   a key that is physically down already is a repeat, whatever the platform says, so a key held
//   when the deck opens, or across a new connection, starts nothing until pressed again.
// It also tells the model whether the deck's window has the focus.
class DeckKeyFilter final : public QObject, public shell::PhysicalKeys::Listener {
  Q_OBJECT
 public:
  // `model` outlives the filter; `deck` is the deck's widget (its window is the deck's window).
  // `keys` is the application's key state (it outlives the filter); without it the filter keeps
  // its own from now on, and keys already down are not known to it.
  DeckKeyFilter(DeckModel& model, QWidget& deck, shell::PhysicalKeys* keys = nullptr, QObject* parent = nullptr);
  ~DeckKeyFilter() override;

  // What holds the focus, as the deck's key rules see it.
  static FocusKind focusKind(const QWidget* focus);
  // `repeat`: the press or release is an auto-repeat (see shell::PhysicalKeys::Kind).
  static DeckKey deckKey(const QKeyEvent& event, bool repeat);
  static terminal::TerminalKey terminalKey(const QKeyEvent& event);

  // The comms terminal of this deck (may be null): while it is visible and no overlay of the deck
  // is open it gets every key press the deck did not take (Escape included: it closes the
  // terminal, never the deck); it sees every release, as the deck does.
  void setTerminal(terminal::VostrelTerminalModel* terminal) { terminal_ = terminal; }

 private:
  bool keyEvent(QKeyEvent& event, shell::PhysicalKeys::Kind physical) override;
  void updateWindowActive();

  std::unique_ptr<shell::PhysicalKeys> ownKeys_;
  shell::PhysicalKeys* keys_;
  DeckModel& model_;
  QPointer<QWidget> deck_;
  terminal::VostrelTerminalModel* terminal_ = nullptr;
};

}  // namespace pelorin::deck
