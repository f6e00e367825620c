/*
 * Brings pointer, keyboard and assistive-technology presses together in clicked(), which is
 * emitted again as activated() with the flag the press handlers keep in byPointer_. Enter and
 * leave events drive the hover state and its cues, and focus events keep the reason that
 * showsFocusRing() reads. KeyAccessible asks the key for its state on each call, so
 * setSoftDisabled() and setMarked() only announce that something changed.
 */
#include "workshop/workshopkey.h"

#include <QAccessibleWidget>
#include <QKeyEvent>

#include "shell/soundmanager.h"

namespace pelorin::workshop {

namespace {

// A doubled ampersand stands for a literal one, so it is parked as U+0001 while the single marks
// are removed: "R&&D &Fit" becomes "R&D Fit".
QString stripMnemonic(QString text) {
  text.replace(QLatin1String("&&"), QString(QChar(0x1)));
  text.remove(QLatin1Char('&'));
  text.replace(QChar(0x1), QLatin1Char('&'));
  return text;
}

// What assistive technology sees of a key: its own role, its name, the press action, and
// "disabled" for a soft-disabled key that still takes presses.
class KeyAccessible final : public QAccessibleWidget {
 public:
  explicit KeyAccessible(WorkshopKey* key) : QAccessibleWidget(key, key->accessibleRole()) {}

  QAccessible::Role role() const override { return key()->accessibleRole(); }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    if (key()->softDisabled()) s.disabled = true;
    if (key()->accessibleRole() == QAccessible::RadioButton || key()->accessibleRole() == QAccessible::CheckBox ||
        key()->accessibleRole() == QAccessible::PageTab) {
      s.checkable = true;
      s.checked = key()->marked();
    }
    s.pressed = key()->isDown();
    return s;
  }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) {
      if (!key()->accessibleName().isEmpty()) return key()->accessibleName();
      return stripMnemonic(key()->text());
    }
    return QAccessibleWidget::text(t);
  }

  QStringList actionNames() const override {
    QStringList names = QAccessibleWidget::actionNames();
    // Tests isEnabled() and not softDisabled(), so a soft-disabled key still offers its press.
    if (key()->isEnabled()) names.prepend(pressAction());
    return names;
  }

  void doAction(const QString& name) override {
    if (name == pressAction() && key()->isEnabled()) {
      key()->click();
      return;
    }
    QAccessibleWidget::doAction(name);
  }

 private:
  WorkshopKey* key() const { return static_cast<WorkshopKey*>(widget()); }
};

QAccessibleInterface* keyAccessibleFactory(const QString&, QObject* object) {
  // The cast also matches classes derived from WorkshopKey; null leaves any other object to Qt's
  // remaining factories.
  if (auto* key = qobject_cast<WorkshopKey*>(object)) return new KeyAccessible(key);
  return nullptr;
}

}  // namespace

WorkshopKey::WorkshopKey(shell::SoundManager& sound, QWidget* parent) : QAbstractButton(parent), sound_(sound) {
  // A function-local static: the factory is installed with the first key and not again for later
  // ones.
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(keyAccessibleFactory);
    return true;
  }();
  Q_UNUSED(factoryInstalled);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover, false);
  connect(this, &QAbstractButton::clicked, this, [this] { emit activated(byPointer_); });
}

void WorkshopKey::setSoftDisabled(bool on) {
  if (softDisabled_ == on) return;
  softDisabled_ = on;
  // These bits name the state that changed, not its new value, so the bit is set when switching
  // off too; the new value comes from KeyAccessible::state().
  QAccessible::State changed;
  changed.disabled = true;
  QAccessibleStateChangeEvent event(this, changed);
  QAccessible::updateAccessibility(&event);
  update();
}

void WorkshopKey::setMarked(bool on) {
  if (marked_ == on) return;
  marked_ = on;
  QAccessible::State changed;
  changed.checked = true;
  QAccessibleStateChangeEvent event(this, changed);
  QAccessible::updateAccessibility(&event);
  update();
}

void WorkshopKey::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  if (hoverCues_ && isEnabled()) sound_.playHover();
  update();
  QAbstractButton::enterEvent(event);
}

void WorkshopKey::leaveEvent(QEvent* event) {
  hovered_ = false;
  if (hoverCues_ && isEnabled()) sound_.playUnhover();
  update();
  QAbstractButton::leaveEvent(event);
}

void WorkshopKey::mousePressEvent(QMouseEvent* event) {
  // Set at the press because the click follows only on release, and activated() reads the flag
  // then.
  byPointer_ = true;
  QAbstractButton::mousePressEvent(event);
}

void WorkshopKey::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Enter:
    case Qt::Key_Return:
      // A held Enter presses once; its repeats are still accepted, so they do not travel on to the
      // parent. click() emits before it returns, so the flag has to be set first.
      if (!event->isAutoRepeat()) {
        byPointer_ = false;
        click();
      }
      event->accept();
      return;
    case Qt::Key_Space:
    case Qt::Key_Select:
      // The base class clicks when Space is released, so the flag is set here at key-down and
      // waits for that.
      byPointer_ = false;
      QAbstractButton::keyPressEvent(event);
      return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Escape:
      // Not the button's own focus moves: the screen decides what these keys do.
      event->ignore();
      return;
    default:
      QAbstractButton::keyPressEvent(event);
  }
}

void WorkshopKey::focusInEvent(QFocusEvent* event) {
  focusReason_ = event->reason();
  update();
  QAbstractButton::focusInEvent(event);
}

void WorkshopKey::focusOutEvent(QFocusEvent* event) {
  update();
  QAbstractButton::focusOutEvent(event);
}

}  // namespace pelorin::workshop
