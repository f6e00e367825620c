#include "shell/enterpress.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace pelorin::shell {

bool pressOnEnter(QAbstractButton& button, QKeyEvent& event) {
  if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) return false;
  if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  // Accepted even when the click below is withheld, so repeats of a held key and presses on a
  // disabled button go no further.
  event.accept();
  if (!event.isAutoRepeat() && button.isEnabled() && button.focusPolicy() != Qt::NoFocus) button.click();
  return true;
}

}  // namespace pelorin::shell
