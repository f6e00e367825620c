#include "shell/approotwidget.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPropertyAnimation>
#include <QStackedLayout>
#include <QStyleOption>
#include <QSvgWidget>
#include <QVBoxLayout>

#include "account/sessionapi.h"
#include "shell/approot.h"
#include "shell/cuebutton.h"
#include "shell/mainmenuscreen.h"
#include "shell/soundmanager.h"
#include "shell/theme.h"

namespace pelorin::shell {

namespace {

QLabel* label(const QString& text, const char* role, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setProperty("role", role);
  return l;
}

}  // namespace

AppRootWidget::AppRootWidget(AppRoot& root, QWidget* parent) : QWidget(parent), root_(root) {
  setObjectName(QStringLiteral("AppRoot"));
  setAttribute(Qt::WA_StyledBackground, true);
  setFocusPolicy(Qt::StrongFocus);

  auto* container = new QWidget(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(container);
  stack_ = new QStackedLayout(container);

  network_ = new QNetworkAccessManager(this);
  menuHolder_ = new QWidget(container);
  new QVBoxLayout(menuHolder_);
  menuHolder_->layout()->setContentsMargins(0, 0, 0, 0);
  deckHolder_ = new QWidget(container);
  new QVBoxLayout(deckHolder_);
  deckHolder_->layout()->setContentsMargins(0, 0, 0, 0);
  workshop_ = makePlaceholder(QStringLiteral("UPGRADE WORKSHOP"), QString());
  map_ = makePlaceholder(QStringLiteral("TECHNOPARK MAP"), QStringLiteral("OSTELMAR // SITE PLAN"));
  settings_ = makePlaceholder(QStringLiteral("QUELLOR SETTINGS"), QStringLiteral("SYSTEM // CONFIGURATION"));
  empty_ = new QWidget(container);  // nothing but the root's background
  for (QWidget* w : {menuHolder_, deckHolder_, workshop_, map_, settings_, empty_}) stack_->addWidget(w);

  // The flicker of the menu and settings: 0.15 s per cycle, 0.98 -> 1 -> 0.99.
  flicker_ = new QGraphicsOpacityEffect(container);
  flicker_->setOpacity(1.0);
  container->setGraphicsEffect(flicker_);
  flickerAnimation_ = new QPropertyAnimation(flicker_, "opacity", this);
  flickerAnimation_->setDuration(150);
  flickerAnimation_->setKeyValueAt(0.0, 0.98);
  flickerAnimation_->setKeyValueAt(0.5, 1.0);
  flickerAnimation_->setKeyValueAt(1.0, 0.99);
  flickerAnimation_->setLoopCount(-1);

  connect(&root_, &AppRoot::screenChanged, this, &AppRootWidget::showScreen);
  connect(&root_, &AppRoot::activeBrontalChanged, this, &AppRootWidget::showScreen);
  showScreen();
}

QWidget* AppRootWidget::currentScreenWidget() const {
  QWidget* current = stack_->currentWidget();
  return current == menuHolder_ ? menu_ : current;
}

bool AppRootWidget::flickering() const {
  return flickerAnimation_->state() == QAbstractAnimation::Running;
}

void AppRootWidget::showMenu(bool shown) {
  // The menu is created whenever it is shown and discarded when another screen is.
  if (shown && !menu_) {
    menu_ = new MainMenuScreen(root_, root_.clock(), network_, menuHolder_);
    menuHolder_->layout()->addWidget(menu_);
  } else if (!shown && menu_) {
    menu_->deleteLater();
    menu_ = nullptr;
  }
}

QWidget* AppRootWidget::makePlaceholder(const QString& title, const QString& caption) {
  auto* screen = new QWidget;
  screen->setObjectName(QStringLiteral("PlaceholderScreen"));
  screen->setAttribute(Qt::WA_StyledBackground, true);
  auto* layout = new QVBoxLayout(screen);
  layout->setContentsMargins(64, 48, 64, 48);
  auto* back = new CueButton(QStringLiteral("< BACK"), root_.sound(), screen);
  back->setProperty("role", "back");
  back->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  connect(back, &QPushButton::clicked, this, [this] { root_.back(); });
  layout->addWidget(back);
  layout->addSpacing(24);
  layout->addWidget(label(title, "title", screen));
  auto* captionLabel = label(caption, "caption", screen);
  captionLabel->setObjectName(QStringLiteral("caption"));
  layout->addWidget(captionLabel);
  layout->addStretch(1);
  return screen;
}

void AppRootWidget::rebuildDeckIfNeeded() {
  const auto active = root_.activeBrontal();
  if (!active) {
    if (deck_) deck_->deleteLater();
    deck_ = nullptr;
    deckForId_.clear();
    return;
  }
  // A new deck for every new active robot: nothing carries over from one robot to another.
  if (deck_ && deckForId_ == active->id) return;
  if (deck_) deck_->deleteLater();
  deck_ = makePlaceholder(QStringLiteral("BRONTAL CONTROL"),
                          active->name.toUpper() + QStringLiteral(" // ") + active->id.toUpper());
  deckForId_ = active->id;
  deckHolder_->layout()->addWidget(deck_);
}

void AppRootWidget::showScreen() {
  const bool hasActive = root_.activeBrontal().has_value();
  QWidget* target = empty_;
  switch (root_.screen()) {
    case Screen::Menu:
      target = menuHolder_;
      break;
    case Screen::Deck:
      rebuildDeckIfNeeded();
      target = hasActive ? deckHolder_ : empty_;
      break;
    case Screen::Workshop: {
      if (const auto active = root_.activeBrontal()) {
        workshop_->findChild<QLabel*>(QStringLiteral("caption"))
            ->setText(active->name.toUpper() + QStringLiteral(" // ") + active->unitClass.toUpper());
        target = workshop_;
      }
      break;
    }
    case Screen::CityMap:
      target = map_;
      break;
    case Screen::Settings:
      target = settings_;
      break;
  }
  if (root_.screen() != Screen::Deck) rebuildDeckIfNeeded();
  showMenu(root_.screen() == Screen::Menu);
  stack_->setCurrentWidget(target);

  if (root_.crtScreen()) {
    if (!flickering()) flickerAnimation_->start();
  } else {
    flickerAnimation_->stop();
    flicker_->setOpacity(1.0);
  }
}

void AppRootWidget::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && root_.handleEscape(event->isAutoRepeat())) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void AppRootWidget::paintEvent(QPaintEvent*) {
  QStyleOption option;
  option.initFrom(this);
  QPainter painter(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

}  // namespace pelorin::shell
