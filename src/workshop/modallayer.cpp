/*
 * Lays a translucent backdrop over the parent and centres a panel whose size the subclass
 * supplies. An event filter on the parent copies its new size to the layer, and the resizeEvent
 * that follows places the panel again.
 */
#include "workshop/modallayer.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include "shell/focusring.h"
#include "shell/theme.h"
#include "workshop/workshopstyle.h"

namespace pelorin::workshop {

namespace {

// The panel paints itself opaque, so changes inside it never repaint the screen below.
class ModalPanel final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), shell::theme::kBgDark);
    p.setPen(QPen(shell::theme::kLine, 1));
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    p.fillRect(QRect(0, 0, width(), 2), shell::theme::kAccent);
  }
};

// Returning null for other objects lets Qt go on to its remaining factories.
QAccessibleInterface* modalAccessibleFactory(const QString&, QObject* object) {
  if (auto* layer = qobject_cast<ModalLayer*>(object)) return new QAccessibleWidget(layer, QAccessible::Dialog);
  return nullptr;
}

}  // namespace

ModalLayer::ModalLayer(const QString& title, QWidget* parent) : QWidget(parent) {
  // A static local runs its initialiser once, so the factory is installed with the first layer and
  // not again for later ones.
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(modalAccessibleFactory);
    return true;
  }();
  Q_UNUSED(factoryInstalled);
  setAccessibleName(title);
  setFocusPolicy(Qt::NoFocus);
  panel_ = new ModalPanel(this);
  panel_->setAttribute(Qt::WA_OpaquePaintEvent);
  if (parent) {
    parent->installEventFilter(this);
    setGeometry(parent->rect());
  }
}

QRect ModalLayer::panelRect() const {
  // Leaves 24 px on each side. A layer 30 px wide would give -18, which expandedTo() raises to 1.
  const QSize available = size() - QSize(48, 48);
  const QSize s = panelSize(available).boundedTo(available.expandedTo(QSize(1, 1)));
  return {QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s};
}

void ModalLayer::relayout() {
  panel_->setGeometry(panelRect());
}

void ModalLayer::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.fillRect(event->rect(), QColor(0x01, 0x04, 0x06, 215));
}

void ModalLayer::mousePressEvent(QMouseEvent* event) {
  // Accepting keeps the press from travelling on to the covered parent. Presses the panel leaves
  // unhandled arrive here too, hence the rectangle test.
  event->accept();
  if (!panelRect().contains(event->position().toPoint())) emit backdropPressed();
}

void ModalLayer::resizeEvent(QResizeEvent*) {
  relayout();
}

bool ModalLayer::eventFilter(QObject* watched, QEvent* event) {
  // Only observes the event; the parent still handles its own resize.
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return QWidget::eventFilter(watched, event);
}

bool ModalLayer::focusNextPrevChild(bool next) {
  return shell::focusNextWithin(*this, next);
}

}  // namespace pelorin::workshop
