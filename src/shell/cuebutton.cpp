/*
 * Plays the cue for the pointer entering, leaving or pressing a button, then lets QPushButton
 * handle the event as usual.
 */
#include "shell/cuebutton.h"

#include <QKeyEvent>

#include "shell/enterpress.h"
#include "shell/soundmanager.h"

namespace pelorin::shell {

CueButton::CueButton(const QString& text, SoundManager& sound, QWidget* parent, PressCue cue)
    : QPushButton(text, parent), sound_(sound) {
  setCursor(Qt::PointingHandCursor);
  // click(), which Enter and Return lead to, emits pressed too, so the keyboard gets the same cue.
  if (cue == PressCue::Click) connect(this, &QPushButton::pressed, &sound_, &SoundManager::playClick);
}

void CueButton::enterEvent(QEnterEvent* event) {
  sound_.playHover();
  QPushButton::enterEvent(event);
}

void CueButton::leaveEvent(QEvent* event) {
  sound_.playUnhover();
  QPushButton::leaveEvent(event);
}

void CueButton::keyPressEvent(QKeyEvent* event) {
  if (pressOnEnter(*this, *event)) return;
  QPushButton::keyPressEvent(event);
}

}  // namespace pelorin::shell
