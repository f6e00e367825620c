/*
 * Paints a status plate over the video picture from the state of the drive and the list of pads.
 * sync() works out the text and the dot's offset and asks for a repaint only when one of them
 * differs from what was shown last; paintEvent() then draws those stored values. An event filter
 * on the bezel keeps the plate in place when the picture is resized.
 */
#include "deck/gamepad/gamepadindicator.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

#include "deck/gamepad/gamepaddrive.h"
#include "deck/gamepad/sdlgamepads.h"
#include "deck/videobezel.h"
#include "shell/theme.h"

namespace pelorin::deck::gamepad {

namespace theme = shell::theme;

namespace {
constexpr int kWidth = 150;
constexpr int kHeight = 40;
constexpr int kStick = 30;
}  // namespace

GamepadIndicator::GamepadIndicator(GamepadDrive& drive, SdlGamepads& pads, VideoBezel& bezel)
    : QWidget(&bezel), drive_(drive), pads_(pads), bezel_(bezel) {
  // Qt does not clear the background of an opaque widget, so paintEvent() has to fill the whole
  // rectangle first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  setAccessibleName(QStringLiteral("Gamepad"));
  resize(kWidth, kHeight);
  bezel_.installEventFilter(this);
  connect(&drive_, &GamepadDrive::changed, this, &GamepadIndicator::sync);
  connect(&pads_, &SdlGamepads::padsChanged, this, &GamepadIndicator::sync);
  place();
  sync();
}

QString GamepadIndicator::statusText() const {
  const auto driving = pads_.driving();
  // An empty text is also what makes sync() hide the plate.
  if (!drive_.connected() || !driving) return {};
  const auto list = pads_.pads();
  int index = 1;
  for (int i = 0; i < list.size(); ++i)
    if (list[i].instanceId == driving->instanceId) index = i + 1;
  // The first two arg() calls fill the pad's number, counted from 1, and the total; %3 is left for
  // the arming text.
  QString t = QStringLiteral("PAD %1/%2 // %3").arg(index).arg(list.size());
  t = t.arg(drive_.armed() ? QStringLiteral("ARMED") : QStringLiteral("RELEASE TO ARM"));
  if (!drive_.mapping().deadManButton.isEmpty())
    t += drive_.deadManHeld() ? QStringLiteral("\nDEAD-MAN HELD") : QStringLiteral("\nDEAD-MAN UP");
  return t;
}

bool GamepadIndicator::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &bezel_ && event->type() == QEvent::Resize) place();
  // The event is only observed and goes on to the bezel as usual.
  return QWidget::eventFilter(watched, event);
}

void GamepadIndicator::place() {
  const QRect pic = bezel_.pictureRect();
  // Between the temperature ring and the frame rate, above the log line.
  move(pic.left() + 100, pic.bottom() - kHeight - 44);
  raise();
}

void GamepadIndicator::sync() {
  const QString text = statusText();
  // Full deflection moves the dot 30 / 2 - 3 = 12 pixels from the centre, which keeps its 5 pixel
  // square within the stick's box. The y value is negated because widget coordinates grow
  // downwards.
  const QPoint dot(static_cast<int>(std::lround(drive_.driveX() * (kStick / 2 - 3))),
                   static_cast<int>(std::lround(-drive_.driveY() * (kStick / 2 - 3))));
  // Visibility is set before the early return, so it follows the text on each call.
  setVisible(!text.isEmpty());
  if (text == shownText_ && dot == shownDot_) return;
  shownText_ = text;
  shownDot_ = dot;
  update();
}

void GamepadIndicator::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), theme::kBgDarker);
  p.setPen(theme::kLine);
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  const QRect stick(5, (kHeight - kStick) / 2, kStick, kStick);
  p.drawRect(stick);
  p.drawLine(stick.center().x(), stick.top(), stick.center().x(), stick.bottom());
  p.drawLine(stick.left(), stick.center().y(), stick.right(), stick.center().y());
  // The colour needs no stored copy: arming also changes the text, so sync() already repaints for
  // it.
  const QColor lit = drive_.armed() ? theme::kNeonGreen : theme::kWarm;
  p.setPen(Qt::NoPen);
  p.setBrush(lit);
  p.drawRect(QRect(stick.center() + shownDot_ - QPoint(2, 2), QSize(5, 5)));
  p.setPen(lit);
  p.setFont(theme::font(10, true, 700));
  p.drawText(QRect(kStick + 12, 2, kWidth - kStick - 16, kHeight - 4), Qt::AlignLeft | Qt::AlignVCenter, shownText_);
}

}  // namespace pelorin::deck::gamepad
