/*
 * Shows a snapshot of the source screen under a veil whose strength changes with each timer step.
 * The step timer doubles as the running state and the widget's visibility as the covering state,
 * so neither has a flag of its own. An event filter on the application hides the layer on input,
 * and a second timer brings it back. Snapshots are made lazily: clearing the pixmap is enough, as
 * the next paint renders it again.
 */
#include "shell/crtflicker.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>

#include "core/clock.h"
#include "shell/theme.h"

namespace pelorin::shell {

namespace {

// The veil's alpha for opacities 0.98, 1 and 0.99: (1 - opacity) * 255, rounded.
constexpr int kAlphas[CrtFlicker::kSteps] = {5, 0, 3};

bool isInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::Enter:
    case QEvent::Leave:
      return true;
    default:
      return false;
  }
}

}  // namespace

CrtFlicker::CrtFlicker(core::Clock& clock, QWidget* parent)
    : QWidget(parent),
      stepTimer_(clock.createTimer()),
      resumeTimer_(clock.createTimer()),
      refreshTimer_(clock.createTimer()) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Promises Qt that every pixel is painted here, which lets it skip the widgets beneath.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  hide();
}

CrtFlicker::~CrtFlicker() {
  if (isRunning()) qApp->removeEventFilter(this);
}

void CrtFlicker::setSource(QWidget* screen) {
  source_ = screen;
  snapshot_ = QPixmap();
  if (!source_) setRunning(false);
}

void CrtFlicker::setRunning(bool running) {
  running = running && source_;
  // Keeps the event filter and the timers from being set up twice or removed twice.
  if (running == isRunning()) return;
  if (running) {
    step_ = 0;
    stepTimer_->start(kCycleMs / kSteps, true, [this] { step(); });
    refreshTimer_->start(kRefreshMs, true, [this] {
      if (isCovering()) {
        renderAll();
        update();
      }
    });
    qApp->installEventFilter(this);
    cover(true);
  } else {
    qApp->removeEventFilter(this);
    stepTimer_->stop();
    // A pending resume would otherwise show the layer again after the flicker has stopped.
    resumeTimer_->stop();
    refreshTimer_->stop();
    cover(false);
    snapshot_ = QPixmap();
  }
}

bool CrtFlicker::isRunning() const {
  return stepTimer_->isActive();
}

int CrtFlicker::veilAlpha() const {
  return isRunning() ? kAlphas[step_] : 0;
}

void CrtFlicker::notifyChanged(QWidget* widget) {
  // Climbs to the nearest ancestor with a flicker as direct child. If that layer is lifted nothing
  // is rendered, since covering again takes a new snapshot.
  for (QWidget* p = widget; p; p = p->parentWidget()) {
    if (auto* flicker = p->findChild<CrtFlicker*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (flicker->isCovering() && flicker->source_ && flicker->source_->isAncestorOf(widget)) {
        const QRect area(widget->mapTo(flicker->parentWidget(), QPoint()) - flicker->pos(), widget->size());
        flicker->renderArea(area);
        flicker->update(area);
      }
      return;
    }
  }
}

void CrtFlicker::cover(bool on) {
  if (on == isVisible()) return;
  if (on) {
    snapshot_ = QPixmap();  // taken anew at the first paint
    raise();
    show();
  } else {
    hide();
  }
}

bool CrtFlicker::eventFilter(QObject* watched, QEvent* event) {
  // The filter sees events of the whole application, so other windows and objects that are not
  // widgets are left out.
  if (isInput(event->type()) && watched->isWidgetType() && window() == static_cast<QWidget*>(watched)->window()) {
    cover(false);
    resumeTimer_->start(kResumeAfterInputMs, false, [this] { cover(true); });
  }
  // Input is only observed; returning false lets it reach its target.
  return false;
}

void CrtFlicker::step() {
  step_ = (step_ + 1) % kSteps;
  if (isCovering()) update();
}

void CrtFlicker::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  snapshot_ = QPixmap();
}

void CrtFlicker::renderAll() {
  const qreal dpr = devicePixelRatioF();
  // The pixmap is sized in device pixels: at a ratio of 1.5, an 800x600 layer needs 1200x900.
  snapshot_ = QPixmap(size() * dpr);
  snapshot_.setDevicePixelRatio(dpr);
  snapshot_.fill(theme::kBgDarker);
  renderArea(rect());
}

void CrtFlicker::renderArea(const QRect& area) {
  // A change reported before the first paint finds no pixmap and can be skipped, as that paint
  // renders everything.
  if (!source_ || snapshot_.isNull()) return;
  ++renders_;
  const QPoint offset = source_->mapFrom(parentWidget(), pos());
  source_->render(&snapshot_, area.topLeft(), QRegion(area.translated(offset)),
                  QWidget::DrawWindowBackground | QWidget::DrawChildren);
}

void CrtFlicker::paintEvent(QPaintEvent* event) {
  // The size test also catches a changed device pixel ratio, which brings no resize of its own.
  if (snapshot_.isNull() || snapshot_.size() != size() * devicePixelRatioF()) renderAll();
  QPainter p(this);
  const qreal dpr = devicePixelRatioF();
  for (const QRect& r : event->region())
    p.drawPixmap(r, snapshot_, QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr));
  if (const int alpha = veilAlpha()) {
    QColor veil = theme::kBgDarker;
    veil.setAlpha(alpha);
    p.setClipRegion(event->region());
    p.fillRect(rect(), veil);
  }
}

}  // namespace pelorin::shell
