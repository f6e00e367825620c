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
    b->setAutoExclusive(false);
    if (!c.accessibleName.isEmpty()) b->setAccessibleName(c.accessibleName);
    if (!c.toolTip.isEmpty()) b->setToolTip(c.toolTip);
    if (c.jewel.isValid()) b->setJewel(c.jewel);
    const int id = c.id;
    connect(b, &KeyCapButton::clicked, this, [this, id] { emit chosen(id); });
    box->addWidget(b);
    buttons_.append(b);
    ids_.append(id);
  }
  box->addStretch(1);
}

// The group keeps its caps exclusive itself: auto-exclusive buttons would leave Tab only the
// checked one of them, and the arrow keys (which drive) are no way to reach the others.
void KeyCapGroup::setCurrent(int id) {
  current_ = id;
  for (qsizetype i = 0; i < buttons_.size(); ++i) buttons_[i]->setChecked(ids_[i] == id);
}

KeyCapButton* KeyCapGroup::button(int id) const {
  const int i = static_cast<int>(ids_.indexOf(id));
  return i < 0 ? nullptr : buttons_[i];
}

}  // namespace pelorin::deck
