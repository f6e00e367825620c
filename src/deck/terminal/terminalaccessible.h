#pragma once

namespace pelorin::terminal {

class VostrelTerminalWidget;

// The comms terminal as an assistive client reads it. The painted terminal is a panel (busy in
// transit) of: its heading; in the roster and the menu a list whose rows are its devices (name,
// id, and the signal gauge "Signal strength {n} of 4") or items (label, row label), the row under
// the cursor selected; the body's lines as text; the request's and the toggle's switch (checked
// while on ACCEPT or ON); the input ("{label} input", its text as the value, invalid while
// incomplete); the payment's lines (the amount first) and its QR code as an image described as a
// payment link, never with what it encodes; the soft keys, pressed while lit. Rows, switches and
// the input take the focus in the screen reader's eyes as the cursor moves (the keys stay the
// terminal's: nothing here offers an action). Safe to call more than once.
void installTerminalAccessibility();

// After the terminal changed (its view, cursor, values) or took the focus: tells the bus.
void terminalAccessibilityChanged(VostrelTerminalWidget* terminal);

}  // namespace pelorin::terminal
