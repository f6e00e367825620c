/*
 * Builds the map screen's buttons and labels, tagging each with a `city` property for style sheet
 * rules to match; setStyleProperty changes such a property later and makes the style look again.
 */
#include "city/citywidgets.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QSvgRenderer>

#include "shell/enterpress.h"
#include "shell/soundmanager.h"

namespace pelorin::city {

CityButton::CityButton(const QString& text, const char* role, shell::SoundManager& sound, QWidget* parent)
    : QPushButton(text, parent), sound_(sound) {
  setProperty("city", QString::fromLatin1(role));
  setFocusPolicy(Qt::StrongFocus);
  setAutoDefault(false);
}

void CityButton::keyPressEvent(QKeyEvent* event) {
  if (shell::pressOnEnter(*this, *event)) return;
  QPushButton::keyPressEvent(event);
}

void CityButton::enterEvent(QEnterEvent* event) {
  sound_.playHover();
  QPushButton::enterEvent(event);
}

void CityButton::leaveEvent(QEvent* event) {
  sound_.playUnhover();
  QPushButton::leaveEvent(event);
}

QLabel* cityLabel(const QString& text, const char* role, QWidget* parent, bool wrap) {
  auto* label = new QLabel(parent);
  // Set before the text, so markup in `text` shows as typed.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setProperty("city", QString::fromLatin1(role));
  label->setWordWrap(wrap);
  return label;
}

void setStyleProperty(QWidget* widget, const char* name, const QVariant& value) {
  if (widget->property(name) == value) return;
  widget->setProperty(name, value);
  // Property rules are matched when a widget is polished, so setting the property alone would
  // leave the old look.
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

}  // namespace pelorin::city
