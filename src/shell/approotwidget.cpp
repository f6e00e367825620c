#include "shell/approotwidget.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOption>
#include <QVBoxLayout>

#include "shell/crtflicker.h"
#include "shell/focushandoff.h"

namespace pelorin::shell {

AppRootWidget::AppRootWidget(AppRoot& root, ScreenFactories factories, QWidget* parent)
    : QWidget(parent), root_(root), factories_(std::move(factories)) {
  setObjectName(QStringLiteral("AppRoot"));
  setAttribute(Qt::WA_StyledBackground, true);
  setFocusPolicy(Qt::StrongFocus);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  flicker_ = new CrtFlicker(root_.clock(), this);

  connect(&root_, &AppRoot::screenChanged, this, &AppRootWidget::showScreen);
  connect(&root_, &AppRoot::activeBrontalChanged, this, &AppRootWidget::showScreen);
  showScreen();
}

// The screen goes before the rest of the widget: its teardown may still use the root.
AppRootWidget::~AppRootWidget() {
  screen_.reset();
}

bool AppRootWidget::flickering() const {
  return flicker_->isRunning();
}

QString AppRootWidget::screenName(Screen screen) {
  switch (screen) {
    case Screen::Menu:
      return QStringLiteral("Quellor main menu");
    case Screen::Deck:
      return QStringLiteral("Brontal control");
    case Screen::Workshop:
      return QStringLiteral("Workshop");
    case Screen::CityMap:
      return QStringLiteral("Technopark map");
    case Screen::Settings:
      return QStringLiteral("System settings");
  }
  return {};
}

void AppRootWidget::showScreen() {
  const Screen wanted = root_.screen();
  const auto active = root_.activeBrontal();
  // The deck and the workshop draw nothing but the background while there is no active robot.
  const bool drawn = (wanted != Screen::Deck && wanted != Screen::Workshop) || active.has_value();
  const QString robot = wanted == Screen::Deck && active ? active->id : QString();
  const bool same = screen_ && drawn && wanted == shown_ && robot == shownFor_;
  if (!same) {
    const bool hadFocus = screen_ && screen_->isAncestorOf(QApplication::focusWidget());
    // Leave first: the old screen is gone before the new one exists.
    flicker_->setSource(nullptr);
    screen_.reset();
    shown_ = wanted;
    shownFor_ = robot;
    if (drawn) screen_ = factories_.create(wanted, this);
    if (screen_) {
      layout_->addWidget(screen_.get());
      screen_->show();
      flicker_->setSource(screen_.get());
    }
    // The root holds the focus between screens: it reads as the screen that is shown.
    setAccessibleName(screenName(wanted));
    // The new screen's first control takes the focus that went with the old screen; keys keep
    // reaching the root (Escape) through it.
    if (hadFocus || !QApplication::focusWidget()) focusScreen();
  }
  flicker_->setRunning(root_.crtScreen());
  flicker_->raise();
}

void AppRootWidget::focusScreen() {
  if (!screen_ || !focusFirstControl(*screen_)) setFocus();
}

void AppRootWidget::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && root_.handleEscape(event->isAutoRepeat())) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void AppRootWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  flicker_->setGeometry(rect());
}

void AppRootWidget::paintEvent(QPaintEvent*) {
  QStyleOption option;
  option.initFrom(this);
  QPainter painter(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

}  // namespace pelorin::shell
