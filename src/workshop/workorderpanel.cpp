/*
 * Builds the order's widgets once and afterwards only rewrites them from the model. Clicks on a
 * line or on the submit key go to the model and change nothing here directly. The panel connects
 * no model signal to refresh(), so its owner has to call that after a change. Within a refresh,
 * the lines are replaced only when the list of selected part ids differs, while the other texts
 * are compared or set each time.
 */
#include "workshop/workorderpanel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "shell/theme.h"
#include "workshop/glyphlabel.h"
#include "workshop/orderline.h"
#include "workshop/textkey.h"
#include "workshop/workshopmodel.h"
#include "workshop/workshopstyle.h"

namespace pelorin::workshop {

namespace {

void setTextIfChanged(QLabel* label, const QString& text) {
  if (label->text() != text) label->setText(text);  // a change is announced to assistive technology
}

}  // namespace

WorkOrderPanel::WorkOrderPanel(WorkshopModel& model, shell::SoundManager& sound, QWidget* parent)
    : QWidget(parent), model_(model), sound_(sound) {
  using namespace shell::theme;
  setAccessibleName(QStringLiteral("Workshop order"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 16, 18, 18);
  layout->setSpacing(8);

  auto* head = new QHBoxLayout;
  head->addWidget(style::label(QStringLiteral("WORK ORDER"), style::ui(17, QFont::Bold, 2.5), kText, this));
  head->addStretch(1);
  count_ = style::label(QString(), style::mono(17, QFont::Bold), kWarm, this);
  count_->setObjectName(QStringLiteral("orderCount"));
  head->addWidget(count_);
  layout->addLayout(head);

  // Shares its place with the scroll area below: refresh() shows exactly one of the two, depending
  // on whether a part is selected.
  empty_ = new QWidget(this);
  auto* emptyLayout = new QVBoxLayout(empty_);
  emptyLayout->setContentsMargins(0, 24, 0, 24);
  emptyLayout->setSpacing(10);
  emptyLayout->addWidget(new GlyphLabel(Glyph::Package, 44, kMuted, empty_), 0, Qt::AlignHCenter);
  emptyLayout->addWidget(
      style::label(QStringLiteral("NO COMPONENTS SELECTED"), style::ui(13, QFont::Bold, 2.0), kText, empty_), 0,
      Qt::AlignHCenter);
  emptyText_ = style::label(QString(), style::ui(12, QFont::Normal, 0.3), kMuted, empty_);
  emptyText_->setWordWrap(true);
  emptyText_->setAlignment(Qt::AlignHCenter);
  emptyText_->setObjectName(QStringLiteral("emptyOrderText"));
  emptyLayout->addWidget(emptyText_);
  layout->addWidget(empty_);

  linesArea_ = new QScrollArea(this);
  linesArea_->setFrameShape(QFrame::NoFrame);
  linesArea_->setWidgetResizable(true);
  linesArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  linesArea_->setFocusPolicy(Qt::NoFocus);
  linesArea_->setObjectName(QStringLiteral("WorkshopScroll"));
  // Created without a parent because setWidget() hands it to the scroll area, which then owns it.
  linesBox_ = new QWidget;
  linesBox_->setAttribute(Qt::WA_TranslucentBackground);
  auto* linesLayout = new QVBoxLayout(linesBox_);
  linesLayout->setContentsMargins(0, 0, 0, 0);
  linesLayout->setSpacing(4);
  // Keeps the lines packed at the top. It must stay the last item, since rebuildLines() inserts
  // each new line just before it.
  linesLayout->addStretch(1);
  linesArea_->setWidget(linesBox_);
  linesBox_->setAutoFillBackground(false);  // setWidget() turned it on
  linesArea_->viewport()->setAutoFillBackground(false);
  linesArea_->setAutoFillBackground(false);
  layout->addWidget(linesArea_, 1);
  // With the scroll area visible, that area's stretch of 1 takes the spare height. With it hidden,
  // this spacer takes it up, so the prices stay at the bottom.
  layout->addStretch(0);

  auto* prices = new QWidget(this);
  prices->setAccessibleName(QStringLiteral("Prices"));
  auto* pricesLayout = new QVBoxLayout(prices);
  pricesLayout->setContentsMargins(0, 6, 0, 0);
  pricesLayout->setSpacing(6);
  components_ = valueRow(pricesLayout, QStringLiteral("UPGRADE COMPONENTS"));
  components_->setObjectName(QStringLiteral("componentsPrice"));
  // The value is fixed, so the label is not kept and refresh() does not touch it.
  valueRow(pricesLayout, QStringLiteral("ATELIER INSTALLATION"))->setText(QStringLiteral("INCLUDED"));
  // The title is passed empty because it depends on the model. valueRow() stores the title label
  // in totalTitle_, which is why it can be used two lines further on.
  total_ = valueRow(pricesLayout, QString(), &totalTitle_, true);
  total_->setObjectName(QStringLiteral("orderTotal"));
  totalTitle_->setObjectName(QStringLiteral("orderTotalTitle"));
  layout->addWidget(prices);

  auto* facts = new QVBoxLayout;
  facts->setSpacing(6);
  time_ = valueRow(facts, QStringLiteral("ESTIMATED ATELIER TIME"));
  time_->setObjectName(QStringLiteral("atelierTime"));
  warranty_ = valueRow(facts, QStringLiteral("PARTS + LABOR WARRANTY"));
  warranty_->setObjectName(QStringLiteral("warranty"));
  layout->addLayout(facts);

  inspection_ = new QWidget(this);
  inspection_->setObjectName(QStringLiteral("inspectionWarning"));
  auto* warn = new QHBoxLayout(inspection_);
  warn->setContentsMargins(10, 8, 10, 8);
  warn->setSpacing(10);
  warn->addWidget(new GlyphLabel(Glyph::Warning, 20, kWarm, inspection_), 0, Qt::AlignTop);
  auto* warnText =
      style::label(QStringLiteral("Final price requires mount, voltage, payload, and enclosure inspection."),
                   style::ui(12, QFont::Normal, 0.3), kWarm, inspection_);
  warnText->setWordWrap(true);
  warn->addWidget(warnText, 1);
  inspection_->setVisible(model_.custom());
  layout->addWidget(inspection_);

  submit_ = new TextKey(QString(), sound_, this);
  submit_->setLook(TextKey::Look::Primary);
  submit_->setFontPixelSize(14);
  submit_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(submit_, &QAbstractButton::clicked, &model_, &WorkshopModel::pressSubmit);
  layout->addWidget(submit_);
  // Must come last: it writes to nearly every widget made above and would follow null pointers
  // earlier.
  refresh();
}

// Appends a title and a right-aligned value to the layout and returns the value label, which
// starts empty. The title label is handed back only if the caller passes a place for it. The big
// form adds a separating line above and larger type.
QLabel* WorkOrderPanel::valueRow(QVBoxLayout* layout, const QString& title, QLabel** titleLabel, bool big) {
  using namespace shell::theme;
  auto* row = new QHBoxLayout;
  if (big) {
    auto* line = new QWidget(this);
    line->setFixedHeight(1);
    // A plain widget fills itself with its palette's Window colour only when this is on, so the
    // separator needs both the flag and the palette.
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, kLine);
    line->setPalette(pal);
    layout->addWidget(line);
  }
  auto* t = style::label(title, big ? style::ui(13, QFont::Bold, 1.8) : style::mono(10), big ? kText : kMuted, this);
  auto* v = style::label(QString(), big ? style::mono(24, QFont::Bold) : style::mono(13, QFont::Bold),
                         big ? kWarm : kText, this);
  v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(t, 1);
  row->addWidget(v);
  layout->addLayout(row);
  if (titleLabel) *titleLabel = t;
  return v;
}

// Replaces all lines when the selection differs from the one last shown, and keeps the keyboard
// focus inside the panel while doing so.
void WorkOrderPanel::rebuildLines() {
  const auto parts = model_.selectedParts();
  QStringList ids;
  for (const CatalogPart* p : parts) ids << p->id;
  // Only ids and their order are compared. Going from parts a, b to a, c rebuilds both lines; a
  // refresh with the same parts leaves the lines and their focus alone.
  if (ids == shownIds_) return;
  shownIds_ = ids;
  // Read before the old lines are hidden, because hiding a focused widget takes the focus from it.
  const QWidget* focus = QApplication::focusWidget();
  const bool focusInLines = focus && linesBox_->isAncestorOf(focus);
  // Deletion waits for the event loop, so a rebuild set off by a line's own click does not destroy
  // that line while its signal is still running. Until then the line exists, hence the hide().
  for (OrderLine* old : lines_) {
    old->hide();
    old->deleteLater();
  }
  lines_.clear();
  auto* linesLayout = static_cast<QVBoxLayout*>(linesBox_->layout());
  for (const CatalogPart* p : parts) {
    auto* line = new OrderLine(p->categoryId, model_.replacesText(p->categoryId), p->name, formatPrice(p->priceMinor),
                               sound_, linesBox_);
    // The category id is copied into the handler, so it does not depend on the loop variable or
    // the part pointer.
    connect(line, &QAbstractButton::clicked, &model_, [this, id = p->categoryId] { model_.pressOrderLine(id); });
    // Counting back from the end works even while old lines are still in the layout: the stretch
    // remains last and the new lines keep the order of the parts.
    linesLayout->insertWidget(linesLayout->count() - 1, line);
    lines_ << line;
  }
  // Moves the focus to the first new line or, once the order is empty, to the submit key, so a
  // keyboard user is not left without a position.
  if (focusInLines) {
    if (!lines_.isEmpty())
      lines_.first()->setFocus(Qt::OtherFocusReason);
    else
      submit_->setFocus(Qt::OtherFocusReason);
  }
}

void WorkOrderPanel::refresh() {
  // Runs while the list still has its old visibility. When the last part goes, the focus is then
  // moved to the submit key before the scroll area that held it is hidden.
  rebuildLines();
  const bool any = model_.hasSelection();
  empty_->setVisible(!any);
  linesArea_->setVisible(any);
  setTextIfChanged(emptyText_, model_.emptyOrderText());
  setTextIfChanged(count_, model_.selectedCountText());
  // The same amount serves as component price and total, since the installation row adds nothing
  // to it.
  const QString price = formatPrice(model_.componentsPrice());
  setTextIfChanged(components_, price);
  setTextIfChanged(totalTitle_, model_.totalTitle());
  setTextIfChanged(total_, price);
  setTextIfChanged(time_, model_.fittingTimeText());
  setTextIfChanged(warranty_, model_.warrantyText());
  inspection_->setVisible(model_.custom());

  submit_->setText(model_.submitCaption());
  submit_->setAccessibleName(model_.submitCaption());
  // Any icon other than Check is shown as the wrench.
  submit_->setGlyph(model_.submitIcon() == WorkshopModel::SubmitIcon::Check ? Glyph::Check : Glyph::Wrench);
  submit_->setSoftDisabled(model_.submitRefused());
  setAccessibleDescription((any ? QStringLiteral("draft") : QStringLiteral("empty")) +
                           (model_.requested() ? QStringLiteral(", requested") : QString()));
  // The outline colour is the only thing this widget paints from the requested state, so a repaint
  // is asked for only when that state flips.
  if (requestedShown_ != model_.requested()) {
    requestedShown_ = model_.requested();
    update();
  }
}

void WorkOrderPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  style::drawPanel(p, rect(), model_.requested() ? shell::theme::kAccent : shell::theme::kLine);
}

}  // namespace pelorin::workshop
