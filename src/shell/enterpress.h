#pragma once

class QAbstractButton;
class QKeyEvent;

namespace pelorin::shell {

// Enter or Return (not an automatic repeat, without Ctrl, Alt or Meta) presses a focused, enabled
// button that takes the focus, as Space does; the event is then accepted. Returns whether it did.
// Screens whose keys mean something else (the deck: Space is the brake) filter keys before any
// button sees them.
bool pressOnEnter(QAbstractButton& button, QKeyEvent& event);

}  // namespace pelorin::shell
