#pragma once

class QWidget;

namespace pelorin::shell {

// Tab and Shift+Tab for a modal layer: moves the focus to the next (or previous) widget inside
// `container` that takes Tab focus and is shown and enabled, wrapping at either end, so the
// screen behind the layer is never reached. Returns false when nothing inside can take it.
bool focusNextWithin(QWidget& container, bool next);

}  // namespace pelorin::shell
