#pragma once

#include <QObject>
#include <QPointer>

#include "deck/deckkey.h"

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

// The deck's keys at application level. Installed on the application while the deck is shown, it
// sees every key event once, at the window, before any widget, popup or dialog does:
// - every release goes to the model, whatever has the focus (a text field, the picker list, a
//   dialog), matched to its press by the physical key (the scan code);
// - a press goes to the model with the kind of widget that has the focus; a key the deck takes
//   goes no further, so a focused button never fires on Space (Space brakes) and a radio group
//   does not eat the arrow keys;
// - auto-repeated presses and releases reach the model marked as such (it ignores them).
// It also tells the model whether the deck's window has the focus.
class DeckKeyFilter final : public QObject {
  Q_OBJECT
 public:
  // `model` outlives the filter; `deck` is the deck's widget (its window is the deck's window).
  DeckKeyFilter(DeckModel& model, QWidget& deck, QObject* parent = nullptr);
  ~DeckKeyFilter() override;

  // What holds the focus, as the deck's key rules see it.
  static FocusKind focusKind(const QWidget* focus);
  static DeckKey deckKey(const QKeyEvent& event);
  static terminal::TerminalKey terminalKey(const QKeyEvent& event);

  // The comms terminal of this deck (may be null): while it is visible and no overlay of the deck
  // is open it gets every key press the deck did not take (Escape included: it closes the
  // terminal, never the deck); it sees every release, as the deck does.
  void setTerminal(terminal::VostrelTerminalModel* terminal) { terminal_ = terminal; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void updateWindowActive();

  DeckModel& model_;
  QPointer<QWidget> deck_;
  terminal::VostrelTerminalModel* terminal_ = nullptr;
};

}  // namespace pelorin::deck
