/*
 * Collects the usable Tab stops of a container in focus-chain order and moves the focus one place,
 * wrapping round.
 */
#include "shell/focusring.h"

#include <QApplication>
#include <QList>
#include <QWidget>

namespace pelorin::shell {

bool focusNextWithin(QWidget& container, bool next) {
  QList<QWidget*> stops;
  for (QWidget* w = container.nextInFocusChain(); w && w != &container; w = w->nextInFocusChain())
    if (container.isAncestorOf(w) && w->isVisibleTo(&container) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
      stops << w;
  if (stops.isEmpty()) return false;
  const int n = int(stops.size());
  const int at = int(stops.indexOf(QApplication::focusWidget()));
  // Focus outside the list enters at the near end. Adding n - 1 steps back without a negative
  // remainder: from 0 of 4, 3 % 4 gives 3.
  const int to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
  stops.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

}  // namespace pelorin::shell
