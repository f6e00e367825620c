/*
 * Keeps the workshop's content in step with the root's active robot. Each change runs
 * followRobot(), which updates the content in place for the same id and otherwise replaces it with
 * either a screen or a notice. The id on show and the two guarded pointers are the state that
 * decides between these cases. Keyboard focus is carried along, as the content gets its keys only
 * through it.
 */
#include "workshop/workshopgate.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "shell/approot.h"
#include "shell/soundmanager.h"
#include "workshop/picturecache.h"
#include "workshop/workshopnotice.h"
#include "workshop/workshopscreen.h"
#include "workshop/workshopstyle.h"

namespace pelorin::workshop {

WorkshopGate::WorkshopGate(shell::AppRoot& root, QWidget* parent)
    : WorkshopGate(root, PartsCatalogue::standard(), parent) {}

WorkshopGate::WorkshopGate(shell::AppRoot& root, const PartsCatalogue& catalogue, QWidget* parent, bool keepPictures)
    : QWidget(parent), root_(root), catalogue_(catalogue), pictures_(std::make_unique<PictureCache>(keepPictures)) {
  setObjectName(QStringLiteral("WorkshopGate"));
  setFocusPolicy(Qt::NoFocus);  // given the focus when shown, never by Tab
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  connect(&root_, &shell::AppRoot::activeBrontalChanged, this, &WorkshopGate::followRobot);
  // The signal reports later changes only, so the robot already active is picked up here.
  followRobot();
}

// Members such as the picture cache are destroyed before the QWidget base deletes its children, so
// the children are deleted by hand here.
WorkshopGate::~WorkshopGate() {
  // The screens (also those waiting for deleteLater) use the picture cache: they go first.
  qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

WorkshopScreen* WorkshopGate::screen() const {
  return screen_.data();
}

WorkshopNotice* WorkshopGate::notice() const {
  return notice_.data();
}

// Detaches the old content at once but deletes it later, as this can run from one of its own
// signals. Clearing the pointers makes the gate treat it as gone although the object still exists.
void WorkshopGate::clearContent() {
  for (QWidget* old : {static_cast<QWidget*>(screen_.data()), static_cast<QWidget*>(notice_.data())}) {
    if (!old) continue;
    old->disconnect(this);
    old->hide();
    old->deleteLater();
  }
  screen_.clear();
  notice_.clear();
  shownId_.clear();
}

void WorkshopGate::followRobot() {
  const auto robot = root_.activeBrontal();
  // Taken before clearContent() hides the widget that may hold the focus.
  const bool hadFocus = hasFocus() || isAncestorOf(QApplication::focusWidget());
  if (!robot) {
    if (screen_ || notice_) {
      clearContent();
      update();
    }
    if (hadFocus) setFocus(Qt::OtherFocusReason);
    return;
  }
  // The id alone is not enough: shownId_ is empty when nothing is shown, and a robot with an empty
  // id would then pass for one on display.
  if ((screen_ || notice_) && robot->id == shownId_) {
    if (screen_) screen_->updateRobot(*robot);
    if (notice_) notice_->setRobot(robot->id, robot->name);
    return;
  }

  // Another robot: a new draft, or the notice.
  clearContent();
  // Has to follow clearContent(), which empties the id.
  shownId_ = robot->id;
  QWidget* content = nullptr;
  if (const auto profile = catalogue_.verifiedProfile(robot->id)) {
    screen_ = new WorkshopScreen(catalogue_, *robot, *profile->configuration, *profile->platform, root_.sound(),
                                 root_.clock(), *pictures_, this);
    connect(screen_, &WorkshopScreen::leaveRequested, this, &WorkshopGate::leave);
    content = screen_;
  } else {
    notice_ = new WorkshopNotice(root_.sound(), this);
    notice_->setRobot(robot->id, robot->name);
    connect(notice_, &WorkshopNotice::returnRequested, this, [this] {
      // The sound comes first because leave() may destroy the gate.
      root_.sound().playClick();
      leave();
    });
    content = notice_;
  }
  layout()->addWidget(content);
  content->show();
  if (hadFocus) content->setFocus(Qt::OtherFocusReason);
  update();
}

void WorkshopGate::leave() {
  root_.back();  // may destroy this gate: nothing after it
}

void WorkshopGate::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Keys reach the screen only through the focus.
  if (!isAncestorOf(QApplication::focusWidget())) {
    if (screen_)
      screen_->setFocus(Qt::OtherFocusReason);
    else if (notice_)
      notice_->setFocus(Qt::OtherFocusReason);
    else
      setFocus(Qt::OtherFocusReason);
  }
}

void WorkshopGate::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  background_ = QPixmap();
}

void WorkshopGate::paintEvent(QPaintEvent* event) {
  if (!screen_ && !notice_) return;  // no active robot: only the root's background
  // Built on demand and kept, so repaints at an unchanged size only copy from it.
  if (background_.size() != size()) background_ = style::background(size());
  QPainter p(this);
  p.drawPixmap(event->rect(), background_, event->rect());
}

void WorkshopGate::keyPressEvent(QKeyEvent* event) {
  if (notice_ && event->key() == Qt::Key_Escape) {
    event->accept();  // Escape does nothing on the notice
    return;
  }
  // An ignored key event is passed on to the parent widget.
  event->ignore();  // without an active robot the root takes Escape
}

}  // namespace pelorin::workshop
