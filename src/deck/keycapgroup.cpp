/*
 * Builds a row or column of caps from a list of choices and keeps their ids in a parallel list, so
 * that a click can be reported by id and an id turned back into its cap. A click only emits
 * chosen(id); current_ moves when setCurrent() is called.
 */
#include "deck/keycapgroup.h"

#include <QBoxLayout>

#include "deck/keycapbutton.h"

namespace pelorin::deck {

KeyCapGroup::KeyCapGroup(const QString& accessibleName, const QList<Choice>& choices, Qt::Orientation orientation,
                         QWidget* parent)
    : QWidget(parent) {
  setAccessibleName(accessibleName);
  auto* box = new QBoxLayout(orientation == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(2);
  for (const Choice& c : choices) {
    auto* b = new KeyCapButton(c.text, this);
    if (!c.accessibleName.isEmpty()) b->setAccessibleName(c.accessibleName);
    if (!c.toolTip.isEmpty()) b->setToolTip(c.toolTip);
    if (c.jewel.isValid()) b->setJewel(c.jewel);
    // The lambda outlives `choices`, so it holds a copy of the id instead of a reference to `c`.
    const int id = c.id;
    connect(b, &KeyCapButton::clicked, this, [this, id] { emit chosen(id); });
    box->addWidget(b);
    buttons_.append(b);
    ids_.append(id);
  }
  box->addStretch(1);
}

// The caps are auto-exclusive (assistive tools read them as radio buttons): checking one
// unchecks the others, and none can be unchecked on its own.
void KeyCapGroup::setCurrent(int id) {
  // Stored even when no cap has the id, so current() can name an id while nothing is checked.
  current_ = id;
  if (KeyCapButton* b = button(id)) {
    b->setChecked(true);
    return;
  }
  // Qt ignores setChecked(false) on the checked button of an auto-exclusive group, so exclusivity
  // is lifted for the change and then put back.
  for (KeyCapButton* b : std::as_const(buttons_)) {
    b->setAutoExclusive(false);
    b->setChecked(false);
    b->setAutoExclusive(true);
  }
}

KeyCapButton* KeyCapGroup::button(int id) const {
  const int i = static_cast<int>(ids_.indexOf(id));
  return i < 0 ? nullptr : buttons_[i];
}

}  // namespace pelorin::deck
