/*
 * Shows a warning strip for as long as hub::StopCourier has stops pending for robots left behind,
 * and hides itself otherwise.
 */
#include "app/leftbehindnotice.h"

#include "hub/stopcourier.h"
#include "shell/announcer.h"
#include "shell/theme.h"

namespace pelorin::app {

LeftBehindNotice::LeftBehindNotice(QWidget* parent) : QLabel(text(), parent) {
  setObjectName(QStringLiteral("leftBehindNotice"));
  setAccessibleName(QStringLiteral("A robot left behind may still be moving"));
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignCenter);
  setWordWrap(true);
  setStyleSheet(QStringLiteral("QLabel#leftBehindNotice { background: %1; color: %2; font-weight: bold;"
                               " font-size: 14px; padding: 6px 12px; }")
                    .arg(shell::theme::kDanger.name(), shell::theme::kBgDarker.name()));
  connect(&hub::StopCourier::registry(), &hub::StopCourierRegistry::changed, this, [this](int pending) {
    // Announced only when the strip is about to appear, so a count going from 1 to 2 is not read
    // out again. The test must come before setVisible(), which changes what isHidden() returns.
    if (pending > 0 && isHidden())
      shell::announce(this, QStringLiteral("leftbehind"), text(), shell::Announcer::Kind::Safety);
    setVisible(pending > 0);
  });
  setVisible(hub::StopCourier::pending() > 0);
}

QString LeftBehindNotice::text() {
  return QStringLiteral("A ROBOT LEFT BEHIND MAY STILL BE MOVING // RECONNECTING TO STOP IT");
}

}  // namespace pelorin::app
