/*
 * A slider that paints itself, keeps its spoken description in step with its value, and adds a
 * released() signal for the end of an adjustment by pointer or key. Value handling stays with
 * QSlider, whose handlers run first in each override except painting.
 */
#include "settings/levelslider.h"

#include <QKeyEvent>
#include <QPainter>

#include "settings/settingsstyle.h"

namespace pelorin::settings {

LevelSlider::LevelSlider(const QString& accessibleName, const QColor& accent, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), accent_(accent) {
  setRange(0, 100);
  setSingleStep(1);
  setPageStep(10);
  setAccessibleName(accessibleName);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumHeight(22);
  setCursor(Qt::PointingHandCursor);
  // The slider starts at 0 without a value change, so the first description has to be set by hand.
  sliderChange(SliderValueChange);
}

// Screen readers hear the level as "58 percent".
void LevelSlider::sliderChange(SliderChange change) {
  QSlider::sliderChange(change);
  if (change != SliderValueChange) return;
  const QString text = QStringLiteral("%1 percent").arg(value());
  if (accessibleDescription() != text) setAccessibleDescription(text);
}

void LevelSlider::setAccent(const QColor& accent) {
  if (accent_ == accent) return;
  accent_ = accent;
  update();
}

void LevelSlider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal knob = 14;
  // Inset by half a knob at each end so the knob is never clipped. At width 114 the track runs
  // from 7 to 107, and level 58 puts the centre at 65.
  const QRectF track(knob / 2, height() / 2.0 - 2, width() - knob, 4);
  const qreal fraction = (value() - minimum()) / qreal(qMax(1, maximum() - minimum()));
  p.fillRect(track, QColor(213, 220, 215, 40));
  p.fillRect(QRectF(track.topLeft(), QSizeF(track.width() * fraction, track.height())), accent_);
  const QPointF centre(track.left() + track.width() * fraction, height() / 2.0);
  // The base class paints nothing here, so the outline colour is what shows keyboard focus.
  p.setPen(QPen(hasFocus() ? style::kBrightAmber : style::kIvory, 1.5));
  p.setBrush(QColor(5, 9, 11));
  p.drawEllipse(centre, knob / 2, knob / 2);
  p.setPen(Qt::NoPen);
  p.setBrush(accent_);
  p.drawEllipse(centre, 3, 3);
}

void LevelSlider::mouseReleaseEvent(QMouseEvent* event) {
  // The base class goes first, so listeners to released() find the slider's own release handling
  // done.
  QSlider::mouseReleaseEvent(event);
  emit released();
}

void LevelSlider::keyReleaseEvent(QKeyEvent* event) {
  QSlider::keyReleaseEvent(event);
  if (event->isAutoRepeat()) return;  // a held key repeats: only the real release counts
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
      emit released();
      return;
    default:
      return;
  }
}

}  // namespace pelorin::settings
