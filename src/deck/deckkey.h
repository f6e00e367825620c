#pragma once

#include <QString>

namespace pelorin::deck {

// One key event as the deck's rules see it. The widget layer fills it from the toolkit's event.
struct DeckKey {
  // The key value in upper case: "W", "7", "ARROWUP", "SPACE", "ESCAPE", "ENTER", "TAB"; other keys
  // "KEY:<code>". It follows the keyboard layout and the modifiers at the moment of the event.
  QString name;
  // The physical key: the scan code when the platform gives one, else the name. A release is
  // matched to its press by this, so Shift or a layout change in between cannot strand a key.
  QString physical;
  bool ctrl = false;
  bool alt = false;
  bool meta = false;
  bool shift = false;
  bool autoRepeat = false;

  bool hasCommandModifier() const { return ctrl || alt || meta; }
};

// What holds the keyboard focus when a key arrives. Key presses are for the deck only outside text
// fields and lists; releases are processed whatever has the focus.
enum class FocusKind {
  Deck,         // the deck's own buttons and panels, or nothing
  TextField,    // a line edit, text area or another editable element
  List,         // a selection list
  RangeSlider,  // a range slider: it keeps the arrow keys (W, A, S, D still drive)
};

// The deck's name for a toolkit key code (Qt::Key); see DeckKey::name.
QString deckKeyName(int qtKey);

// A DeckKey for a key code, its native scan code (0 when unknown) and modifier flags.
DeckKey makeDeckKey(int qtKey, quint32 nativeScanCode, bool autoRepeat, bool ctrl = false, bool alt = false,
                    bool meta = false, bool shift = false);

}  // namespace pelorin::deck
