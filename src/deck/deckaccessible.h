#pragma once

namespace pelorin::deck {

// What an assistive tool may do with the deck's model-owned buttons. A switch (TumblerSwitch)
// or a cap (KeyCapButton) shows the model's state, so its accessible "Press" and "Toggle" are a
// click: the same clicked() the mouse gives, which goes to the controls, and the owner then sets
// the check from what the controls hold. Nothing flips the widget by itself.
// The drive pad's keys hold a direction while held; an accessible action has no release, so
// they offer none and refuse every action (the keys W, A, S, D drive). BRAKE keeps its press: it
// stops all motion and the controls release the brake themselves shortly after.
// Both expose "pressed" while lit. Safe to call more than once.
void installDeckAccessibility();

}  // namespace pelorin::deck
