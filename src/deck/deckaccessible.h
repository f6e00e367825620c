#pragma once

#include <QList>
#include <QString>

class QPushButton;
class QWidget;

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

// How one of the deck's plain push buttons reads: a radio choice (checked while lit), a page tab
// (selected while lit), a trigger that opens a list (expanded while its "expanded" property is
// true) or a checkable button whose check its owner sets from the model (a check box whose
// Toggle is a click, never a flip of its own). Set right after the button is made, before
// anything asks for its accessible interface. Its actions are a click. notifyDeckButtonState()
// tells the bus that lit or expanded changed.
enum class DeckButtonRole { Radio, PageTab, Popup, ModelToggle };
void setDeckButtonRole(QPushButton* button, DeckButtonRole role);
// The list a Popup trigger opens: a popup window, which the bus lists under no window, so it reads
// as the trigger's last child while it is shown.
void setDeckPopupList(QPushButton* trigger, QWidget* list);
void notifyDeckButtonState(QPushButton* button);

// A painted widget whose texts an assistive tool reads as a named group of static texts, one per
// reading ("Clock: 13:18:05"), taken when asked (nothing is added to painting). The widget
// inherits this and calls exposeReadings() once, before anything asks for its interface.
class AccessibleReadings {
 public:
  struct Reading {
    QString name;
    QString value;
  };
  virtual ~AccessibleReadings() = default;
  // The same names in the same order every time.
  virtual QList<Reading> readings() const = 0;
};
void exposeReadings(QWidget* widget, const QString& groupName);

}  // namespace pelorin::deck
