/*
 * Builds the modal panel that shows one part large, with its titles, description, figures and
 * price under the picture. The constructor lays out the fixed content, while the picture's size
 * follows the window through resizeEvent(). Both the close key and a press on the backdrop end in
 * closeRequested, and the view doesn't close itself here.
 */
#include "workshop/pictureview.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "shell/theme.h"
#include "workshop/pictureframe.h"
#include "workshop/textkey.h"
#include "workshop/workshopstyle.h"

namespace pelorin::workshop {

namespace {

// Must cover the margins, titles, description and figures together, as it is taken off the
// available height before a picture size is chosen.
constexpr int kChrome = 280;  // everything of the panel but the picture, in height

}  // namespace

// The part and category are read only during construction, so the view keeps no reference to them.
// The panel's widgets are created as its children and are deleted with it.
PictureView::PictureView(const CatalogPart& part, const PartCategory& category, PictureCache& pictures,
                         shell::SoundManager& sound, QWidget* parent)
    : ModalLayer(part.name, parent) {
  using namespace shell::theme;
  const QColor accent = style::accent(part);
  auto* layout = new QVBoxLayout(panel());
  layout->setContentsMargins(24, 20, 24, 22);
  layout->setSpacing(10);
  auto* head = new QHBoxLayout;
  auto* titles = new QVBoxLayout;
  titles->setSpacing(4);
  auto* kicker =
      style::label(part.sku + QStringLiteral(" // ") + category.label, style::mono(11, QFont::Bold), accent, panel());
  kicker->setObjectName(QStringLiteral("viewKicker"));
  auto* title = style::label(part.name, style::ui(24, QFont::Bold, 2.5), kText, panel());
  title->setObjectName(QStringLiteral("viewTitle"));
  titles->addWidget(kicker);
  titles->addWidget(title);
  head->addLayout(titles, 1);
  close_ = new TextKey(QString(), sound, panel());
  close_->setLook(TextKey::Look::Icon);
  close_->setGlyph(Glyph::Close);
  // The key has no text, so assistive tools need this name.
  close_->setAccessibleName(QStringLiteral("Close full view"));
  close_->setToolTip(QStringLiteral("Close full view"));
  head->addWidget(close_, 0, Qt::AlignTop);
  layout->addLayout(head);

  frame_ = new PictureFrame(pictures, panel());
  frame_->setPicture(part.imageUrl, accent, part.name);
  layout->addWidget(frame_, 0, Qt::AlignHCenter);

  auto* description = style::label(part.description, style::ui(13, QFont::Normal, 0.3), kMuted, panel());
  description->setWordWrap(true);
  layout->addWidget(description);

  auto* bottom = new QHBoxLayout;
  bottom->setSpacing(28);
  for (const PartFigure& s : part.figures) {
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    col->addWidget(style::label(s.label, style::mono(10), kMuted, panel()));
    col->addWidget(style::label(s.value, style::ui(14, QFont::Bold, 0.6), style::tone(s.tone), panel()));
    bottom->addLayout(col);
  }
  // Takes up the spare width, which keeps the figures left and the price right.
  bottom->addStretch(1);
  auto* price = new QVBoxLayout;
  price->setSpacing(2);
  price->addWidget(style::label(QStringLiteral("INSTALLED PRICE"), style::mono(10), kMuted, panel()), 0,
                   Qt::AlignRight);
  auto* amount = style::label(formatPrice(part.priceMinor), style::mono(22, QFont::Bold), kWarm, panel());
  amount->setObjectName(QStringLiteral("viewPrice"));
  price->addWidget(amount, 0, Qt::AlignRight);
  bottom->addLayout(price);
  layout->addLayout(bottom);
  layout->addStretch(1);

  connect(close_, &QAbstractButton::clicked, this, &PictureView::closeRequested);
  connect(this, &ModalLayer::backdropPressed, this, &PictureView::closeRequested);
}

// The 48 is the left and right margins of 24. With 1000 by 800 available, the picture may take 952
// by 520, gets 768 by 480, and the panel becomes 816 by 760. The minimum of 640 keeps room for the
// text beside small pictures.
QSize PictureView::panelSize(QSize available) const {
  const QSize picture = PictureFrame::fittingSize(QSize(available.width() - 48, available.height() - kChrome));
  return {std::max(picture.width() + 48, 640), picture.height() + kChrome};
}

void PictureView::resizeEvent(QResizeEvent* event) {
  // Repeats the fit made in panelSize(), so a change to the margins or to kChrome's use there must
  // be made here too, or the frame and the panel would disagree.
  const QSize available = size() - QSize(48, 48);
  frame_->setFixedSize(PictureFrame::fittingSize(QSize(available.width() - 48, available.height() - kChrome)));
  ModalLayer::resizeEvent(event);
}

}  // namespace pelorin::workshop
