#pragma once

#include <QPixmap>

class QWidget;

namespace pelorin::city {

// The recorded site picture shown in the details panel. Decoding it takes tens of milliseconds,
// so it happens once on a worker thread: until it is ready this gives a null pixmap and
// repaints `waiting` (if it still exists) when the picture arrives.
QPixmap sitePicture(QWidget* waiting);

}  // namespace pelorin::city
