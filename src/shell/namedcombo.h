#pragma once

namespace pelorin::shell {

// Selectors (QComboBox) read by their accessible name, with the chosen entry as their value. Qt
// on Linux otherwise gives a selector's current entry as its name, so that a screen reader hears
// "Unassigned" where the selector is "Shortcut key". A selector without an accessible name keeps
// its entry as the name. The popup list is its child, Press opens (or closes) it, and it reads
// as expanded while open. Safe to call more than once; call before the first selector is made.
void installNamedComboAccessibility();

}  // namespace pelorin::shell
