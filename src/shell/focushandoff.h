#pragma once

#include <QList>
#include <utility>

class QWidget;

namespace pelorin::shell {

// Called before the controls of one group are enabled, disabled, shown or hidden: `group` lists
// each control, in focus order, with whether it stays usable. When the control that has the
// keyboard focus will not, the focus moves to the next usable control of the group, else the
// previous one, else to `fallback` (the group's frame), so that Qt does not pass it on to
// whatever comes next on the screen (a text field of another module, where typing edits it).
void keepFocusInGroup(const QList<std::pair<QWidget*, bool>>& group, QWidget* fallback);

// A screen that opens puts the focus on its first control: the first widget inside `screen`, in
// Tab order, that Tab reaches, is shown and enabled and has an accessible name. Returns false
// (and leaves the focus alone) when there is none.
bool focusFirstControl(QWidget& screen);

}  // namespace pelorin::shell
