#pragma once

#include <QList>
#include <QString>

namespace pelorin::deck {

class DriveControls;

// One line of the deck's list of keys: the keys, what they do, and the robot profile they reach
// now ("NOT BOUND" when the control has no profile the robot publishes).
struct KeyListRow {
  QString keys;    // "W / ↑"
  QString action;  // "FORWARD"
  QString profile;
  bool bound = false;

  bool operator==(const KeyListRow&) const = default;
};

// The deck's keys as they act now: the fixed keys with their controls' live bindings (headlights
// at their chosen power), then the layout's shortcut keys, then the deck's own keys.
QList<KeyListRow> deckKeyList(const DriveControls& controls);

}  // namespace pelorin::deck
