/*
 * Shows the deck's keys in a centred box over a dimmed backdrop, following the model's open flag.
 * Each model change reaches refresh(), which acts only when the flag and the overlay's visibility
 * disagree: opening fills, places, shows and takes the focus, closing hides and gives it back. The
 * visible labels and the lines for assistive tools are built in one pass, so they stay in step.
 */
#include "deck/keylistoverlay.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

#include "deck/deckaccessible.h"
#include "deck/deckmodel.h"
#include "deck/keylist.h"
#include "shell/accessibleroles.h"
#include "shell/elidinglabel.h"
#include "shell/theme.h"

namespace pelorin::deck {

namespace {

QLabel* cell(const QString& text, QWidget* parent, int px, const QColor& colour, bool bold = false) {
  auto* l = new shell::ElidingLabel(text, parent);
  l->setFont(shell::theme::font(px, true, bold ? 700 : 400));
  shell::theme::setColour(l, colour);
  return l;
}

}  // namespace

// The table of keys, read by an assistive tool as one line per key (its cells are not read apart).
class KeyTable final : public QWidget, public AccessibleReadings {
 public:
  explicit KeyTable(QWidget* parent) : QWidget(parent) { exposeReadings(this, QStringLiteral("Deck keys table")); }
  QList<Reading> readings() const override { return lines; }
  QList<Reading> lines;
};

// Defined here because KeyTable is complete only in this file, and the conversion to QWidget*
// needs the complete type.
QWidget* KeyListOverlay::table() const {
  return table_;
}

KeyListOverlay::KeyListOverlay(DeckModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  using namespace shell::theme;
  setObjectName(QStringLiteral("deckKeyList"));
  shell::exposeModalDialog(this, QStringLiteral("Deck keys"));
  setFocusPolicy(Qt::NoFocus);
  box_ = new QFrame(this);
  box_->setProperty("role", "panel");
  box_->setAccessibleName(QStringLiteral("Deck keys, Escape or F1 closes"));
  auto* v = new QVBoxLayout(box_);
  v->setContentsMargins(20, 14, 20, 16);
  v->setSpacing(6);
  v->addWidget(cell(QStringLiteral("BRONTAL CONTROL // KEYBOARD"), box_, 10, kMuted));
  v->addWidget(cell(QStringLiteral("DECK KEYS"), box_, 18, kText, true));
  table_ = new KeyTable(box_);
  rows_ = new QGridLayout(table_);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setHorizontalSpacing(18);
  rows_->setVerticalSpacing(2);
  rows_->setColumnStretch(1, 1);
  v->addWidget(table_);
  // An explicit hide keeps the overlay closed when its parent is shown; Qt would otherwise show it
  // along with the parent.
  hide();
  connect(&model_, &DeckModel::changed, this, &KeyListOverlay::refresh);
}

// The tests use isHidden(), the overlay's own flag, since isVisible() is also false while a parent
// is hidden. Changes that arrive while the list stays open do not refill it.
void KeyListOverlay::refresh() {
  const bool open = model_.keyListOpen() && !model_.isShutDown();
  if (open && isHidden()) {
    fill();
    place();
    show();
    raise();
    // Has to be read before the table takes the focus, or the table itself would be remembered.
    focusBefore_ = QApplication::focusWidget();
    table_->setFocus(Qt::PopupFocusReason);
  } else if (!open && !isHidden()) {
    // Asked before hide(), because hiding moves the focus away. If the focus had already left the
    // overlay, it is not pulled back.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    hide();
    if (hadFocus && focusBefore_ && focusBefore_->isVisible()) focusBefore_->setFocus(Qt::PopupFocusReason);
  }
}

void KeyListOverlay::fill() {
  using namespace shell::theme;
  // takeAt() hands over the layout item but not its widget, so both are deleted; otherwise old
  // labels would stay under the table.
  while (QLayoutItem* item = rows_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  int r = 0;
  table_->lines.clear();
  for (const KeyListRow& row : deckKeyList(model_.controls())) {
    rows_->addWidget(cell(row.keys, table_, 12, kAccent, true), r, 0);
    rows_->addWidget(cell(row.action, table_, 12, kText), r, 1);
    rows_->addWidget(cell(row.profile, table_, 11, row.bound ? kMuted : kWarm), r, 2);
    // A bound key reads "FORWARD, motion.forward"; a console key, having no profile, reads its
    // action alone.
    table_->lines.append(
        {row.keys, row.profile.isEmpty() ? row.action : row.action + QStringLiteral(", ") + row.profile});
    ++r;
  }
}

// The box is at least 560 wide, but the room inside a 16 pixel margin wins: a parent 500 wide
// gives 468. The minimum can exceed the room, so the limits are applied in this order.
void KeyListOverlay::place() {
  if (!parentWidget()) return;
  setGeometry(parentWidget()->rect());
  const QSize want = box_->sizeHint();
  const QSize room = size() - QSize(32, 32);
  QRect r(QPoint(0, 0),
          QSize(std::min(std::max(want.width(), 560), room.width()), std::min(want.height(), room.height())));
  r.moveCenter(rect().center());
  box_->setGeometry(r);
}

void KeyListOverlay::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void KeyListOverlay::mousePressEvent(QMouseEvent* event) {
  if (!box_->geometry().contains(event->position().toPoint())) model_.closeKeyList();
  // Accepting the press, inside the box or out, keeps it from passing on to the deck below.
  event->accept();
}

void KeyListOverlay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0, 0, 0, 170));
}

}  // namespace pelorin::deck
