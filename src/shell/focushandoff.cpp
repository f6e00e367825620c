/*
 * Places the keyboard focus when controls are about to change or a screen opens, by walking the
 * candidates in order and taking the first that qualifies.
 */
#include "shell/focushandoff.h"

#include <QAccessible>
#include <QWidget>

namespace pelorin::shell {

void keepFocusInGroup(const QList<std::pair<QWidget*, bool>>& group, QWidget* fallback) {
  qsizetype focused = -1;
  for (qsizetype i = 0; i < group.size(); ++i)
    if (group[i].first && group[i].first->hasFocus()) focused = i;
  if (focused < 0 || group[focused].second) return;
  auto usable = [&](qsizetype i) { return group[i].second && group[i].first && group[i].first->isEnabled(); };
  for (qsizetype i = focused + 1; i < group.size(); ++i)
    if (usable(i) && group[i].first->isVisible()) return group[i].first->setFocus(Qt::OtherFocusReason);
  // Nearest first: with controls 0 to 3 and the focus on 2, the order tried is 3, 1, 0.
  for (qsizetype i = focused - 1; i >= 0; --i)
    if (usable(i) && group[i].first->isVisible()) return group[i].first->setFocus(Qt::OtherFocusReason);
  if (fallback) fallback->setFocus(Qt::OtherFocusReason);
}

bool focusFirstControl(QWidget& screen) {
  // The focus chain is a ring through the whole window, so widgets outside the screen are skipped
  // and coming back to the screen ends the search.
  for (QWidget* w = screen.nextInFocusChain(); w && w != &screen; w = w->nextInFocusChain()) {
    if (!screen.isAncestorOf(w) || !(w->focusPolicy() & Qt::TabFocus) || !w->isVisible() || !w->isEnabled()) continue;
    QAccessibleInterface* named = QAccessible::queryAccessibleInterface(w);
    if (!named || named->text(QAccessible::Name).trimmed().isEmpty()) continue;
    w->setFocus(Qt::OtherFocusReason);
    return true;
  }
  return false;
}

}  // namespace pelorin::shell
