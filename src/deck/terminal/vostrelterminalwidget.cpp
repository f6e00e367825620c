/*
 * Paints the terminal model's current view and turns Qt key events into the model's key presses.
 * Control runs in a loop: a key event goes to the model, the model's change signal runs sync(),
 * and sync() updates the accessible name, QR child and shuttle timer before it asks for a repaint.
 * Painting then reads the model again through rowCount(), cursorRow() and rows(), which have to
 * agree on row numbering. Apart from the shuttle's phase, the widget keeps no copy of what it
 * shows.
 */
#include "deck/terminal/vostrelterminalwidget.h"

#include <QKeyEvent>
#include <QPainter>

#include "core/clock.h"
#include "deck/terminal/qrgridwidget.h"
#include "deck/terminal/terminalaccessible.h"
#include "deck/terminal/terminaltext.h"
#include "shell/theme.h"

namespace pelorin::terminal {

namespace theme = shell::theme;

namespace {
constexpr int kPad = 10;
constexpr int kHeadingH = 26;
constexpr int kRowH = 20;
constexpr int kSoftKeyH = 26;
constexpr int kShuttleTickMs = 120;
}  // namespace

// The QR grid is a child widget, so Qt's parent ownership deletes it. The timer is owned here, and
// its callback captures this, so it must not outlive the widget.
VostrelTerminalWidget::VostrelTerminalWidget(VostrelTerminalModel& model, core::Clock& clock, QWidget* parent)
    : QWidget(parent), model_(model), qr_(new QrGridWidget(this)), shuttle_(clock.createTimer()) {
  installTerminalAccessibility();
  setFocusPolicy(Qt::StrongFocus);
  // This promises Qt that every pixel gets painted, so paintEvent() has to begin by filling the
  // whole rectangle; without that fill, stale content could show through.
  setAttribute(Qt::WA_OpaquePaintEvent);
  qr_->hide();
  connect(&model_, &VostrelTerminalModel::changed, this, &VostrelTerminalWidget::sync);
  connect(&model_, &VostrelTerminalModel::focusTerminal, this, [this] { setFocus(Qt::TabFocusReason); });
  connect(&model_, &VostrelTerminalModel::visibleChanged, this, [this](bool visible) {
    // Focus is taken when the model's terminal appears, and just if this widget is itself on
    // screen at that moment.
    if (visible && isVisible()) setFocus(Qt::OtherFocusReason);
  });
  // Signals sent before the connections above were missed, so the first state is pulled from the
  // model here.
  sync();
}

// Defined here because the header merely forward-declares the timer type, and unique_ptr needs the
// complete type to destroy it.
VostrelTerminalWidget::~VostrelTerminalWidget() = default;

// Main and keypad Enter become one key, and so do Tab and Shift+Tab, which Qt reports as Backtab.
// Unlisted keys become Other, for which the press's text matters.
TerminalKey VostrelTerminalWidget::keyOf(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Up:
      return TerminalKey::Up;
    case Qt::Key_Down:
      return TerminalKey::Down;
    case Qt::Key_Left:
      return TerminalKey::Left;
    case Qt::Key_Right:
      return TerminalKey::Right;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return TerminalKey::Enter;
    case Qt::Key_Backspace:
      return TerminalKey::Backspace;
    case Qt::Key_Escape:
      return TerminalKey::Escape;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return TerminalKey::Tab;
    default:
      return TerminalKey::Other;
  }
}

// Brings everything outside the painted rows in line with the model. It runs on each change
// signal, so its steps must be harmless when repeated with the view unchanged.
void VostrelTerminalWidget::sync() {
  const TerminalView view = model_.view();
  switch (view) {
    case TerminalView::Roster:
      setAccessibleName(QStringLiteral("Detected Vostrel devices"));
      break;
    case TerminalView::Request:
      setAccessibleName(QStringLiteral("Incoming Vostrel request"));
      break;
    case TerminalView::Transit:
      setAccessibleName(QStringLiteral("Vostrel data exchange in progress"));
      break;
    default:
      setAccessibleName(QStringLiteral("Vostrel Cloud Menu"));
      break;
  }
  // The empty string clears the "busy" left from an earlier transit.
  setAccessibleDescription(view == TerminalView::Transit ? QStringLiteral("busy") : QString());
  const auto& intent = model_.paymentIntent();
  if (view == TerminalView::Payment && intent) {
    qr_->setPayload(intent->qrPayload);
    qr_->show();
  } else {
    qr_->hide();
  }
  // The timer is started just when idle: a model change in the middle of a transit would otherwise
  // restart the interval and make the packets stutter.
  if (view == TerminalView::Transit && !shuttle_->isActive()) {
    shuttle_->start(kShuttleTickMs, true, [this] {
      shuttlePhase_ = (shuttlePhase_ + 1) % 9;
      // Repaints just the strip the shuttle lies in, y 46 to 85; its tallest part spans y 52 to
      // 59.
      update(0, kHeadingH + kRowH, width(), kRowH * 2);
    });
  } else if (view != TerminalView::Transit) {
    shuttle_->stop();
  }
  // The view can switch to Payment without a change of size, so the QR code is laid out here too.
  // The null event is fine because the handler does not read its argument.
  resizeEvent(nullptr);
  update();
  terminalAccessibilityChanged(this);
}

// Must match what rows() yields without limits, including the single placeholder row of an empty
// roster or menu. The two list views are counted from the model to avoid building their rows; the
// others are short enough to build.
int VostrelTerminalWidget::rowCount() const {
  switch (model_.view()) {
    case TerminalView::Roster:
      return model_.devices().isEmpty() ? 1 : int(model_.devices().size()) * 2;
    case TerminalView::Menu: {
      const qsizetype n = model_.currentItems().size();
      return n == 0 ? 1 : int(n);
    }
    default:
      return int(rows().size());
  }
}

// Gives the row to keep in view, or -1 if the view has no row cursor. A device takes two rows, so
// roster cursor 3 is row 6, its name row.
int VostrelTerminalWidget::cursorRow() const {
  switch (model_.view()) {
    case TerminalView::Roster:
      return model_.devices().isEmpty() ? -1 : model_.rosterCursor() * 2;
    case TerminalView::Menu:
      return model_.currentItems().isEmpty() ? -1 : model_.menuCursor();
    default:
      return -1;
  }
}

QList<VostrelTerminalWidget::Row> VostrelTerminalWidget::rows(int first, int count) const {
  QList<Row> out;
  first = qMax(0, first);
  // Held in 64 bits because the default count is the largest int: adding a first row above zero to
  // it would overflow an int.
  const qint64 last = qint64(first) + qMax(0, count);  // one past the last row wanted
  const QColor text = theme::kText;
  const QColor muted = theme::kMuted;
  const auto line = [&](const QString& s, const QColor& c = theme::kText) { out.append({s, {}, false, c}); };
  switch (model_.view()) {
    case TerminalView::Roster: {
      const auto& devices = model_.devices();
      if (devices.isEmpty()) {
        if (first == 0 && count > 0) line(QStringLiteral("NO DEVICES FOUND"), muted);
        return out;
      }
      // Even rows hold a device's name and gauge, odd rows its id. With first 3 and count 2 this
      // gives device 1's id, then device 2's name, so a slice may begin in the middle of a device.
      for (qint64 r = first; r < last && r < devices.size() * 2; ++r) {
        const BleDevice& d = devices.at(r / 2);
        if (r % 2 == 0)
          out.append({oneLine(d.name.isEmpty() ? d.id : d.name), signalGauge(signalBars(d.rssi)),
                      r / 2 == model_.rosterCursor(), text});
        else
          out.append({oneLine(d.id), {}, false, muted});
      }
      return out;
    }
    case TerminalView::Menu: {
      const QList<VostrelMenuItem> items = model_.currentItems();
      if (items.isEmpty()) {
        if (first == 0 && count > 0) line(QStringLiteral("NO MENU ITEMS"), muted);
        return out;
      }
      for (qint64 i = first; i < last && i < items.size(); ++i)
        out.append({oneLine(items.at(i).label), oneLine(items.at(i).rowLabel, 12), i == model_.menuCursor(), text});
      return out;
    }
    case TerminalView::Request: {
      const auto& chat = model_.incomingChat();
      line(QStringLiteral("CHAT REQUEST"));
      line(QStringLiteral("FROM // ") +
           (chat && !chat->senderName.isEmpty() ? oneLine(chat->senderName) : QStringLiteral("UNKNOWN")));
      line(QStringLiteral("ACCEPT?"));
      line(model_.chatAccept() ? QStringLiteral("[ACCEPT]  DECLINE ") : QStringLiteral(" ACCEPT  [DECLINE]"),
           theme::kAccent);
      break;
    }
    case TerminalView::Transit:
      line(model_.transitOperation(), theme::kAccent);
      break;
    case TerminalView::Input: {
      // Without an entry the view has no rows, and the slice at the end returns an empty list.
      const InputEntry* entry = model_.inputEntry();
      if (!entry) break;
      for (const QString& p : entry->input().prompt.mid(0, kMaxBodyLines)) line(oneLine(p), muted);
      // The trailing underscore stands as the text cursor. The colour tells whether the entry
      // would pass as it is now.
      line(QStringLiteral(">") + oneLine(entry->text(), entry->maxLength()) + QStringLiteral("_"),
           entry->isValid() ? theme::kNeonGreen : theme::kWarm);
      break;
    }
    case TerminalView::Toggle:
      line(oneLine(model_.currentItem().label));
      line(model_.toggleValue() ? QStringLiteral("[ON]  OFF ") : QStringLiteral(" ON  [OFF]"), theme::kAccent);
      break;
    case TerminalView::Payment: {
      const auto& intent = model_.paymentIntent();
      if (!intent) break;
      line(QStringLiteral("€ ") + formatAmount(intent->amountCents), theme::kWarm);
      line(oneLine(model_.currentItem().label));
      line(QStringLiteral("EXPIRES // ") + intent->expiresAt.toLocalTime().toString(QStringLiteral("HH:mm")), muted);
      line(QStringLiteral("[ ENTER ] CHECK PAYMENT"), theme::kAccent);
      break;
    }
    case TerminalView::Feedback:
      for (const QString& f : model_.feedback()) line(f, f.startsWith(QLatin1String("[ERR]")) ? theme::kNeonRed : text);
      break;
  }
  // The short views are built whole and sliced here, while the roster and menu have already
  // returned. A length of -1 tells mid() to take everything to the end.
  return out.mid(first, count == std::numeric_limits<int>::max() ? -1 : count);
}

void VostrelTerminalWidget::resizeEvent(QResizeEvent*) {
  // The view is tested as well because isVisible() is false while a parent is hidden; the code
  // still needs its geometry before the window appears.
  if (!qr_->isVisible() && model_.view() != TerminalView::Payment) return;
  // The code sits under the first three payment rows, above "[ ENTER ] CHECK PAYMENT".
  const int top = kHeadingH + 3 * kRowH + 4;
  // Leaves the soft-key bar, the last payment row and a 4 px gap free. At height 300 the code
  // spans y 90 to 250 and that row starts at 254. The qMax calls below keep a tiny widget from
  // producing negative sizes.
  const int bottom = height() - kSoftKeyH - kRowH - 4;
  qr_->setGeometry(kPad, top, qMax(0, width() - 2 * kPad), qMax(0, bottom - top));
}

void VostrelTerminalWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), theme::kBgDarker);
  p.setPen(theme::kLine);
  p.drawRect(rect().adjusted(0, 0, -1, -1));

  p.setFont(theme::font(12, true, 700));
  p.setPen(theme::kAccent);
  const QRect headingRect(kPad, 0, width() - 2 * kPad, kHeadingH);
  p.drawText(headingRect, Qt::AlignLeft | Qt::AlignVCenter,
             p.fontMetrics().elidedText(model_.heading(), Qt::ElideRight, headingRect.width()));

  const int bodyTop = kHeadingH;
  const int bodyBottom = height() - kSoftKeyH;
  const int visibleRows = qMax(1, (bodyBottom - bodyTop) / kRowH);
  const int total = rowCount();
  // Keep the focused row in view; the wheel never scrolls.
  const int cursor = cursorRow();
  // Puts the cursor on the second-last visible row once the list scrolls, so a focused device's id
  // row stays in view below its name. With 12 visible rows of 40, cursor 20 gives first 10 and
  // shows rows 10 to 21; cursor 3 is held at 0, and cursor 39 at 28.
  const int first = cursor < 0 ? 0 : qBound(0, cursor - visibleRows + 2, qMax(0, total - visibleRows));
  const bool payment = model_.view() == TerminalView::Payment;
  // Payment rows are fetched whole because the last one is placed apart from the rest, which a
  // slice by visible rows could cut off.
  const QList<Row> shown = payment ? rows() : rows(first, visibleRows);
  p.setFont(theme::font(12, true));
  for (int k = 0; k < shown.size(); ++k) {
    int y = bodyTop + k * kRowH;
    if (payment && k == shown.size() - 1) y = bodyBottom - kRowH;  // under the code
    // visibleRows is at least 1 even when the body is lower than one row, so this check keeps text
    // off the soft keys.
    if (y + kRowH > bodyBottom) break;
    const Row& row = shown.at(k);
    const QRect r(kPad, y, width() - 2 * kPad, kRowH);
    p.setPen(row.cursor ? theme::kAccent : theme::kMuted);
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, row.cursor ? QStringLiteral(">") : QStringLiteral(" "));
    // Reserves 14 px for the cursor mark and, if there is a right-hand text, its width plus 8 px,
    // so a long label is elided before it meets that text.
    const QRect textRect =
        r.adjusted(14, 0, row.right.isEmpty() ? 0 : -p.fontMetrics().horizontalAdvance(row.right) - 8, 0);
    p.setPen(row.colour);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(row.text, Qt::ElideRight, textRect.width()));
    if (!row.right.isEmpty()) {
      p.setPen(theme::kMuted);
      p.drawText(r, Qt::AlignRight | Qt::AlignVCenter, row.right);
    }
  }

  if (model_.view() == TerminalView::Transit) {
    // The data shuttle: a local end point, nine ticks and four packets moving along them.
    const int y = bodyTop + kRowH + kRowH / 2;
    // Spreads the ticks over the width, at least 6 px apart. At width 240 the step is 20, with
    // ticks from x 26 to 186.
    const int step = qMax(6, (width() - 2 * kPad - 20) / 10);
    p.fillRect(kPad, y - 4, 8, 8, theme::kAccent);
    for (int t = 0; t < 9; ++t) p.fillRect(kPad + 16 + t * step, y, 2, 2, theme::kLine);
    for (int k = 0; k < 4; ++k) {
      // Packets sit two ticks apart and wrap after the ninth: phase 0 puts them on ticks 0, 2, 4
      // and 6, phase 5 on 5, 7, 0 and 2.
      const int t = (shuttlePhase_ + k * 2) % 9;
      p.fillRect(kPad + 15 + t * step, y - 2, 4, 4, theme::kNeonCyan);
    }
  }

  // Soft keys; none is lit during transit.
  const QRect bar(0, height() - kSoftKeyH, width(), kSoftKeyH);
  p.fillRect(bar, theme::kBgDark);
  const SoftKey lit = model_.view() == TerminalView::Transit ? SoftKey::None : model_.softKey();
  const QRect back(bar.left() + kPad, bar.top() + 3, bar.width() / 2 - kPad - 3, bar.height() - 6);
  const QRect enter(bar.center().x() + 3, bar.top() + 3, bar.width() / 2 - kPad - 3, bar.height() - 6);
  p.setFont(theme::font(11, true, 700));
  for (const auto& [r, label, key] : {std::tuple{back, QStringLiteral("◄ BACK"), SoftKey::Back},
                                      std::tuple{enter, QStringLiteral("ENTER"), SoftKey::Enter}}) {
    const bool on = lit == key;
    p.fillRect(r, on ? theme::kAccent : theme::kPanel);
    p.setPen(on ? theme::kBgDarker : theme::kText);
    p.drawText(r, Qt::AlignCenter, label);
  }
}

void VostrelTerminalWidget::keyPressEvent(QKeyEvent* event) {
  TerminalKeyPress press;
  press.key = keyOf(event->key());
  press.text = event->text();
  press.autoRepeat = event->isAutoRepeat();
  // Shift is left out, so capitals and shifted symbols still count as plain typing.
  press.modified = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier);
  // A key the model declines is ignored, which lets Qt offer it to the parent widget.
  if (model_.keyPress(press))
    event->accept();
  else
    event->ignore();
}

void VostrelTerminalWidget::keyReleaseEvent(QKeyEvent* event) {
  // Releases are always processed, auto-repeated or not.
  model_.keyRelease(keyOf(event->key()));
  // The release is passed on to the parent even though the model has seen it.
  event->ignore();
}

void VostrelTerminalWidget::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  terminalAccessibilityChanged(this);  // the row under the cursor, after the terminal itself
}

void VostrelTerminalWidget::wheelEvent(QWheelEvent* event) {
  // Swallows the wheel so that it does not reach a parent and scroll something there.
  event->accept();
}

bool VostrelTerminalWidget::focusNextPrevChild(bool) {
  return false;  // Tab reaches keyPressEvent: it keeps the focus on the terminal
}

}  // namespace pelorin::terminal
