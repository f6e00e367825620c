#include "deck/drivepad.h"

#include <QAccessible>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QPushButton>
#include <QStyle>
#include <QTouchEvent>
#include <QVBoxLayout>

#include "deck/deckaccessible.h"
#include "deck/drivecontrols.h"

namespace pelorin::deck {

namespace {

using hub::Direction;

void setLit(QPushButton* b, bool lit) {
  if (b->property("lit").toBool() == lit) return;
  b->setProperty("lit", lit);
  b->style()->unpolish(b);
  b->style()->polish(b);
  QAccessible::State changed;
  changed.pressed = true;
  QAccessibleStateChangeEvent event(b, changed);
  QAccessible::updateAccessibility(&event);
}

// One source per finger and touch device.
QString touchSource(const QTouchEvent& event, const QEventPoint& point) {
  // Point ids can repeat across devices, so the device id is part of the source: point 0 on
  // devices 5 and 9 gives "touch:5:0" and "touch:9:0".
  const qint64 device = event.pointingDevice() ? event.pointingDevice()->systemId() : 0;
  return QStringLiteral("touch:%1:%2").arg(device).arg(point.id());
}

// `kind` ("pad" or "brake") picks its accessible interface; it is set before anything else
// asks for one.
QPushButton* makeButton(const QString& text, const QString& kind, QWidget* parent) {
  auto* b = new QPushButton(parent);
  b->setProperty("deckDriveKey", kind);
  b->setText(text);
  b->setFocusPolicy(Qt::NoFocus);
  b->setContextMenuPolicy(Qt::PreventContextMenu);
  b->setAttribute(Qt::WA_AcceptTouchEvents);
  return b;
}

}  // namespace

DrivePad::DrivePad(DriveControls& controls, QWidget* parent) : QWidget(parent), controls_(controls) {
  installDeckAccessibility();
  // The keys carry an arrow over their key letter; the deck's sheet gives the rest.
  setStyleSheet(QStringLiteral("QPushButton#padKey { padding: 2px; font-size: 13px; }"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(8);
  auto* grid = new QGridLayout;
  grid->setSpacing(4);
  const struct {
    Direction d;
    const char* text;
    const char* name;
    int r, c;
    const char* key;
  } keys[] = {{Direction::Up, "▲\nW", "Move up", 0, 1, "W or the up arrow"},
              {Direction::Left, "◀\nA", "Move left", 1, 0, "A or the left arrow"},
              {Direction::Down, "▼\nS", "Move down", 1, 1, "S or the down arrow"},
              {Direction::Right, "▶\nD", "Move right", 1, 2, "D or the right arrow"}};
  for (const auto& k : keys) {
    QPushButton* b = makeButton(QString::fromUtf8(k.text), QStringLiteral("pad"), this);
    b->setObjectName(QStringLiteral("padKey"));
    b->setAccessibleName(QString::fromLatin1(k.name));
    // Held, not clicked: an assistive tool gets no action here, the key drives.
    b->setAccessibleDescription(QStringLiteral("Hold %1").arg(QLatin1String(k.key)));
    b->setFixedSize(46, 42);
    const Direction d = k.d;
    const QString source = QStringLiteral("pointer:pad-%1").arg(static_cast<int>(d));
    connect(b, &QPushButton::pressed, this, [this, d, source] { controls_.padPress(d, source); });
    connect(b, &QPushButton::released, this, [this, source] { controls_.padRelease(source); });
    b->installEventFilter(this);
    grid->addWidget(b, k.r, k.c);
    pad_[static_cast<std::size_t>(d)] = b;
  }
  v->addLayout(grid);
  brake_ = makeButton(QStringLiteral("BRAKE"), QStringLiteral("brake"), this);
  brake_->setObjectName(QStringLiteral("brake"));
  brake_->setAccessibleName(QStringLiteral("Brake and stop all movement"));
  brake_->setToolTip(QStringLiteral("Brake and stop all movement (Space)"));
  brake_->setAccessibleDescription(QStringLiteral("Hold Space"));
  // The mouse holds the brake while the button is down under it. A click that no pointer
  // pressed (an assistive tool's, or the keyboard's) brakes briefly instead.
  connect(brake_, &QPushButton::pressed, this, [this] {
    brakeByMouse_ = QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
    if (brakeByMouse_) controls_.engageBrake();
  });
  connect(brake_, &QPushButton::released, this, [this] {
    if (brakeByMouse_) controls_.releaseBrake();
  });
  connect(brake_, &QPushButton::clicked, this, [this] {
    if (!brakeByMouse_) controls_.assistiveBrake();
  });
  brake_->installEventFilter(this);
  v->addWidget(brake_);

  connect(&controls_, &DriveControls::changed, this, &DrivePad::refresh);
  refresh();
}

void DrivePad::refresh() {
  const bool enabled = controls_.controlsEnabled();
  for (std::size_t i = 0; i < pad_.size(); ++i) {
    const bool active = controls_.isActive(static_cast<Direction>(i));
    // A lit key stays enabled so that its release still arrives.
    pad_[i]->setEnabled(enabled || active);
    setLit(pad_[i], active);
  }
  brake_->setEnabled(enabled || controls_.brakeEngaged());
  setLit(brake_, controls_.brakeEngaged());
}

bool DrivePad::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::TouchBegin && type != QEvent::TouchUpdate && type != QEvent::TouchEnd &&
      type != QEvent::TouchCancel)
    return QWidget::eventFilter(watched, event);
  // The type test above makes this cast valid, since all four types are delivered as QTouchEvent.
  auto& touch = static_cast<QTouchEvent&>(*event);
  // Taking the touch keeps Qt from making mouse presses of it as well.
  touch.accept();
  if (type == QEvent::TouchCancel) {
    // A cancel on one button drops the touches of the whole pad, BRAKE included.
    cancelTouches();
    return true;
  }
  if (watched == brake_) {
    touchBrake(touch);
    return true;
  }
  for (std::size_t i = 0; i < pad_.size(); ++i)
    if (watched == pad_[i]) touchPad(static_cast<Direction>(i), touch);
  return true;
}

// The button that first got a point keeps it (Qt's implicit touch grab), so a finger that slides
// off still lifts here.
void DrivePad::touchPad(Direction direction, QTouchEvent& event) {
  // Moving and resting points match neither branch. A lift counts only when remove() finds its
  // source, so a press that was already let go is not released twice.
  for (const QEventPoint& point : event.points()) {
    const QString source = touchSource(event, point);
    if (point.state() == QEventPoint::State::Pressed) {
      touches_.insert(source, direction);
      controls_.padPress(direction, source);
    } else if (point.state() == QEventPoint::State::Released && touches_.remove(source)) {
      controls_.padRelease(source);
    }
  }
  if (event.type() != QEvent::TouchEnd) return;
  // No finger is left on this button: nothing it pressed may stay held.
  for (auto it = touches_.begin(); it != touches_.end();) {
    // Fingers on other buttons stay held: with Up and Left pressed, a TouchEnd on Up leaves Left's
    // entry alone.
    if (it.value() != direction) {
      ++it;
      continue;
    }
    // Copied because erase() destroys the key that the iterator refers to.
    const QString source = it.key();
    it = touches_.erase(it);
    controls_.padRelease(source);
  }
}

void DrivePad::touchBrake(QTouchEvent& event) {
  for (const QEventPoint& point : event.points()) {
    const QString source = touchSource(event, point);
    // While brakeTouch_ is set, further fingers are ignored, so engageBrake() and releaseBrake()
    // stay paired.
    if (point.state() == QEventPoint::State::Pressed && brakeTouch_.isEmpty()) {
      brakeTouch_ = source;
      controls_.engageBrake();
    } else if (point.state() == QEventPoint::State::Released && source == brakeTouch_) {
      brakeTouch_.clear();
      controls_.releaseBrake();
    }
  }
  // If the loop already saw the lift, brakeTouch_ is empty and the brake is not released a second
  // time.
  if (event.type() == QEvent::TouchEnd && !brakeTouch_.isEmpty()) {
    brakeTouch_.clear();
    controls_.releaseBrake();
  }
}

void DrivePad::cancelTouches() {
  // The sources are copied out and the hash emptied before the first release is sent. QHash has no
  // fixed order, so sorting makes the releases go out in the same order every time.
  QStringList sources = touches_.keys();
  sources.sort();
  touches_.clear();
  for (const QString& source : sources) controls_.padRelease(source);
  if (!brakeTouch_.isEmpty()) {
    brakeTouch_.clear();
    controls_.releaseBrake();
  }
}

}  // namespace pelorin::deck
