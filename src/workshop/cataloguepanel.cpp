/*
 * Shows the current category of the model as a heading and a scrolling grid of cards, and sends
 * presses back to the model. CataloguePanel::refresh is the entry point: it rebuilds the cards
 * only when the category differs from shownCategory_, and otherwise just updates selection,
 * upgrade text and the remove key. CardGrid positions the cards by hand from its width and the
 * shared card metrics, without a layout. The panel keeps its own copy of the metrics so that cards
 * built later get the size chosen by setCompact.
 */
#include "workshop/cataloguepanel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "shell/theme.h"
#include "workshop/textkey.h"
#include "workshop/workshopmodel.h"
#include "workshop/workshopstyle.h"

namespace pelorin::workshop {

namespace {

constexpr int kGap = 16;

}  // namespace

CardGrid::CardGrid(QWidget* parent) : QWidget(parent) {
  // Qt no longer clears the background, so paintEvent has to fill the whole exposed area.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// n cards need n widths and n - 1 gaps, so one gap is added to the width before dividing. With
// cards 200 wide, 632 gives 648 / 216 = 3 columns and 631 gives 2. The result is at least 1, which
// keeps the divisions by it valid.
int CardGrid::columnsFor(int width) const {
  return std::max(1, (width + kGap) / (metrics_.width + kGap));
}

int CardGrid::heightForWidth(int width) const {
  if (cards_.isEmpty()) return 0;
  const int cols = columnsFor(width);
  // Rounds up: 7 cards in 3 columns give (7 + 2) / 3 = 3 rows.
  const int rows = int((cards_.size() + cols - 1) / cols);
  // The extra 2 is one pixel above the first row, where place() starts, and one below the last.
  return rows * metrics_.height + (rows - 1) * kGap + 2;
}

QSize CardGrid::sizeHint() const {
  return {metrics_.width * 3 + 2 * kGap, heightForWidth(metrics_.width * 3 + 2 * kGap)};
}

// Takes over the cards as children but does not delete the previous ones; rebuildCards does that.
// Each card needs show(), because setParent leaves a widget hidden.
void CardGrid::setCards(QList<PartCard*> cards, const CardMetrics& metrics) {
  cards_ = std::move(cards);
  metrics_ = metrics;
  for (PartCard* c : cards_) {
    c->setParent(this);
    c->setMetrics(metrics_);
    c->show();
  }
  // Called directly because new cards or metrics need not change the grid's width, and then no
  // resize event would place them.
  place();
  updateGeometry();
  update();
}

void CardGrid::setMetrics(const CardMetrics& metrics) {
  metrics_ = metrics;
  for (PartCard* c : cards_) c->setMetrics(metrics_);
  place();
  updateGeometry();
}

void CardGrid::place() {
  columns_ = columnsFor(width());
  for (int i = 0; i < cards_.size(); ++i) {
    // Fills row by row: with 3 columns, card 4 lands in row 1, column 1.
    const int row = i / columns_, col = i % columns_;
    cards_.at(i)->move(col * (metrics_.width + kGap), 1 + row * (metrics_.height + kGap));
  }
}

void CardGrid::resizeEvent(QResizeEvent*) {
  place();
}

void CardGrid::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.fillRect(event->rect(), shell::theme::kBgDark);
}

CataloguePanel::CataloguePanel(WorkshopModel& model, PictureCache& pictures, shell::SoundManager& sound,
                               QWidget* parent)
    : QWidget(parent), model_(model), pictures_(pictures), sound_(sound) {
  using namespace shell::theme;
  setAttribute(Qt::WA_OpaquePaintEvent);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 18, 24, 18);
  layout->setSpacing(6);
  title_ = style::label(QString(), style::ui(26, QFont::Bold, 3.0), kText, this);
  title_->setObjectName(QStringLiteral("catalogueTitle"));
  description_ = style::label(QString(), style::ui(13, QFont::Normal, 0.3), kMuted, this);
  description_->setWordWrap(true);
  description_->setObjectName(QStringLiteral("catalogueDescription"));
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  upgrades_ = style::label(QString(), style::mono(12, QFont::Bold), kWarm, this);
  upgrades_->setObjectName(QStringLiteral("upgradesAvailable"));
  remove_ = new TextKey(QStringLiteral("REMOVE SELECTION"), sound_, this);
  remove_->setLook(TextKey::Look::Quiet);
  remove_->setGlyph(Glyph::Close);
  remove_->setFontPixelSize(11);
  remove_->setAccessibleName(QStringLiteral("REMOVE SELECTION"));
  QSizePolicy keepPlace = remove_->sizePolicy();
  keepPlace.setRetainSizeWhenHidden(true);  // showing it moves nothing: no relayout of the cards
  remove_->setSizePolicy(keepPlace);
  connect(remove_, &QAbstractButton::clicked, &model_, &WorkshopModel::removeSelection);
  row->addWidget(upgrades_);
  row->addStretch(1);
  row->addWidget(remove_);
  layout->addWidget(title_);
  layout->addWidget(description_);
  layout->addSpacing(4);
  layout->addLayout(row);
  layout->addSpacing(8);

  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setObjectName(QStringLiteral("WorkshopScroll"));
  grid_ = new CardGrid;
  // The scroll area takes ownership of the grid, which was created without a parent.
  scroll_->setWidget(grid_);
  scroll_->viewport()->setAutoFillBackground(false);
  layout->addWidget(scroll_, 1);
  // The heading names the catalogue region.
  setAccessibleName(QStringLiteral("Catalogue"));
  // Comes last because it uses the labels, the remove key, the grid and the scroll area.
  refresh();
}

// Searches only the cards now shown, so a part of another category gives null.
PartCard* CataloguePanel::card(const QString& partId) const {
  for (PartCard* c : grid_->cards())
    if (c->part().id == partId) return c;
  return nullptr;
}

void CataloguePanel::setCompact(bool compact) {
  layout()->setContentsMargins(compact ? 16 : 24, compact ? 14 : 18, compact ? 16 : 24, compact ? 14 : 18);
  // Remembered as well as applied, since rebuildCards passes metrics_ to the next set of cards.
  metrics_ = compact ? CardMetrics::compact() : CardMetrics::regular();
  grid_->setMetrics(metrics_);
}

void CataloguePanel::refresh() {
  const PartCategory& category = model_.currentCategory();
  // Keeping the cards while the category stays the same also keeps their focus and the scroll
  // position.
  if (category.id != shownCategory_) rebuildCards();
  for (PartCard* c : grid_->cards()) c->setSelected(model_.isSelected(c->part()));
  const QString upgrades = model_.upgradesText();
  if (upgrades_->text() != upgrades) upgrades_->setText(upgrades);
  remove_->setVisible(model_.categoryHasSelection(category.id));
}

void CataloguePanel::rebuildCards() {
  const PartCategory& category = model_.currentCategory();
  shownCategory_ = category.id;
  title_->setText(category.label);
  description_->setText(category.description);
  grid_->setAccessibleName(category.label + QStringLiteral(" options"));
  setAccessibleName(category.label);

  const QWidget* focus = QApplication::focusWidget();
  // Read before the old cards are hidden, because hiding a focused widget takes its focus away.
  const bool focusInCards = focus && grid_->isAncestorOf(focus);
  for (PartCard* old : grid_->cards()) {
    // Deletion waits for the event loop, so the old cards are hidden at once to keep them from
    // showing among the new ones.
    old->hide();
    old->deleteLater();
  }
  QList<PartCard*> cards;
  for (const CatalogPart* part : model_.listedParts(category.id)) {
    auto* card = new PartCard(*part, category, model_.isFitted(*part), pictures_, sound_, grid_);
    connect(card, &QAbstractButton::clicked, &model_, [this, id = part->id] { model_.pressPart(id); });
    connect(card, &PartCard::pictureRequested, &model_, &WorkshopModel::openPicture);
    connect(card, &PartCard::stepFocus, this, [this, card](int delta) { moveFocus(card, delta); });
    cards << card;
  }
  grid_->setCards(cards, metrics_);
  scroll_->verticalScrollBar()->setValue(0);
  // Keyboard focus stays in the grid across a category change, but is not pulled in from
  // elsewhere.
  if (focusInCards && !cards.isEmpty()) cards.first()->setFocus(Qt::OtherFocusReason);
}

void CataloguePanel::moveFocus(PartCard* from, int delta) {
  const auto& cards = grid_->cards();
  const int n = int(cards.size());
  const int i = int(cards.indexOf(from));
  // A card that is no longer in the grid has index -1 and moves nothing.
  if (n == 0 || i < 0) return;
  // Wraps at both ends; adding n corrects the negative remainder. With 5 cards, index 0 and delta
  // -1: -1 % 5 = -1, then 4, the last card.
  PartCard* next = cards.at(((i + delta) % n + n) % n);
  next->setFocus(Qt::TabFocusReason);
  scroll_->ensureWidgetVisible(next, 0, 0);
}

void CataloguePanel::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.fillRect(event->rect(), shell::theme::kBgDark);
  p.setPen(QPen(shell::theme::kLine, 1));
  p.setBrush(Qt::NoBrush);
  // The half-pixel inset keeps the one-pixel outline inside the widget.
  p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace pelorin::workshop
