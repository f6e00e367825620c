/*
 * Draws a two-line menu item that lights up and slides right while it has the pointer or the
 * keyboard focus. The enter, leave and focus handlers meet in setLit, which recolours the labels
 * and starts the animation; each animation step updates offset_, which places both the labels and
 * the painted body.
 */
#include "shell/menuitembutton.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include "shell/theme.h"

namespace pelorin::shell {

MenuItemButton::MenuItemButton(const QString& title, const QString& description, bool danger, SoundManager& sound,
                               bool reducedMotion, QWidget* parent)
    : CueButton(QString(), sound, parent, PressCue::None), danger_(danger) {
  // The button's own text is empty, as the labels show it, so assistive tools and
  // focusFirstControl need the name set here.
  setAccessibleName(title);
  setAccessibleDescription(description);
  setCursor(theme::pointerCursor());
  setFlat(true);
  setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(22, 10, 16, 10);
  layout->setSpacing(3);
  title_ = theme::label(title, 22, theme::kText, this, false, 700);
  description_ = theme::label(description, 12, theme::kMuted, this, true);
  description_->setWordWrap(true);  // narrow windows wrap the line instead of widening the menu
  layout->addWidget(title_);
  layout->addWidget(description_);
  // With reduced motion the slide still runs, for 1 ms, so offset_ reaches its end value by the
  // same path.
  shift_.setDuration(reducedMotion ? 1 : 160);
  shift_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&shift_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    offset_ = v.toReal();
    this->layout()->setContentsMargins(22 + int(offset_), 10, 16, 10);
    update();
  });
}

// QPushButton would measure its own empty text; the layout knows the labels.
QSize MenuItemButton::sizeHint() const {
  return layout()->sizeHint();
}
QSize MenuItemButton::minimumSizeHint() const {
  return layout()->minimumSize();
}

void MenuItemButton::setDensity(int density) {
  theme::setPixelSize(title_, density >= 2 ? 16 : density == 1 ? 19 : 22);
  theme::setPixelSize(description_, density >= 2 ? 10 : 12);
}

void MenuItemButton::enterEvent(QEnterEvent* event) {
  setLit(true);
  CueButton::enterEvent(event);
}

void MenuItemButton::leaveEvent(QEvent* event) {
  // The item goes dark only when both pointer and focus are gone; focusOutEvent checks the other
  // half.
  if (!hasFocus()) setLit(false);
  CueButton::leaveEvent(event);
}

void MenuItemButton::focusInEvent(QFocusEvent* event) {
  setLit(true);
  CueButton::focusInEvent(event);
}

void MenuItemButton::focusOutEvent(QFocusEvent* event) {
  if (!underMouse()) setLit(false);
  CueButton::focusOutEvent(event);
}

void MenuItemButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor accent = danger_ ? theme::kNeonRed : theme::kNeonGreen;
  // Only the left edge moves: at offset 12, a 400 px wide item is painted from 12 to 400.
  const QRect body = rect().adjusted(int(offset_), 0, 0, 0);
  p.fillRect(body, QColor(10, 24, 30, lit_ ? 215 : 150));
  p.fillRect(QRect(int(offset_), 0, 3, height()), lit_ ? accent : theme::kLine);
  if (lit_) {
    QLinearGradient glow(offset_, 0, width(), 0);
    glow.setColorAt(0, QColor(accent.red(), accent.green(), accent.blue(), 40));
    glow.setColorAt(1, Qt::transparent);
    p.fillRect(body, glow);
  }
  if (hasFocus()) {
    // The keyboard's place (hover lights the item too, without the ring).
    p.setPen(QPen(accent, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(body).adjusted(1, 1, -1, -1));
  }
}

void MenuItemButton::setLit(bool on) {
  // Focus arriving on an item already lit by the pointer must not restart the slide.
  if (lit_ == on) return;
  lit_ = on;
  theme::setColour(title_, on ? (danger_ ? theme::kNeonRed : QColor(Qt::white)) : theme::kText);
  theme::setColour(description_, on ? (danger_ ? theme::kNeonRed : theme::kNeonCyan) : theme::kMuted);
  shift_.stop();
  // Starts from where the item is now: a slide reversed at 7 px runs back from 7 instead of
  // jumping to 12 first.
  shift_.setStartValue(offset_);
  shift_.setEndValue(on ? 12.0 : 0.0);
  shift_.start();
}

}  // namespace pelorin::shell
