#include "app/leftbehindnotice.h"

#include <QEvent>

#include "hub/stopcourier.h"
#include "shell/theme.h"

namespace pelorin::app {

LeftBehindNotice::LeftBehindNotice(QWidget& over) : QLabel(text(), &over) {
  setObjectName(QStringLiteral("leftBehindNotice"));
  setAccessibleName(QStringLiteral("A robot left behind may still be moving"));
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignCenter);
  setWordWrap(true);
  setAttribute(Qt::WA_TransparentForMouseEvents, true);
  setStyleSheet(QStringLiteral("QLabel#leftBehindNotice { background: %1; color: %2; font-weight: bold;"
                               " font-size: 14px; padding: 6px 12px; }")
                    .arg(shell::theme::kDanger.name(), shell::theme::kBgDarker.name()));
  over.installEventFilter(this);
  connect(&hub::StopCourier::registry(), &hub::StopCourierRegistry::changed, this, &LeftBehindNotice::sync);
  sync(hub::StopCourier::pending());
}

QString LeftBehindNotice::text() {
  return QStringLiteral("A ROBOT LEFT BEHIND MAY STILL BE MOVING // RECONNECTING TO STOP IT");
}

bool LeftBehindNotice::eventFilter(QObject* watched, QEvent* event) {
  // A new screen is a new child: the notice stays on top of it.
  if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) place();
  return false;
}

void LeftBehindNotice::sync(int pending) {
  setVisible(pending > 0);
  place();
}

void LeftBehindNotice::place() {
  if (!isVisible()) return;
  auto* over = parentWidget();
  const int width = over->width();
  setGeometry(0, 0, width, heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height());
  raise();
}

}  // namespace pelorin::app
