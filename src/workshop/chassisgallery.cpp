/*
 * Builds the gallery panel once and refills it from the model's current platform. The keys do not
 * change the view themselves: they call the model, and refresh then copies the platform's texts,
 * picture and index into the existing widgets. The size is worked out from the picture, with fixed
 * allowances for everything around it, and both panelSize and resizeEvent have to use the same
 * allowances.
 */
#include "workshop/chassisgallery.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "shell/theme.h"
#include "workshop/pictureframe.h"
#include "workshop/textkey.h"
#include "workshop/workshopmodel.h"
#include "workshop/workshopstyle.h"

namespace pelorin::workshop {

namespace {

// Subtracted from the available space to find the room for the picture, then added back for the
// panel, so it has to follow changes to the layout's spacing and rows.
constexpr int kChromeH = 300;  // everything of the panel but the picture, in height
constexpr int kChromeW = 180;  // the margins and the two stepping keys

// Adds a column with a fixed title above an empty value and returns only the value label, which
// refresh fills in later. The columns appear in the order of the calls.
QLabel* fact(QHBoxLayout* row, const QString& title, QWidget* parent) {
  auto* col = new QVBoxLayout;
  col->setSpacing(2);
  col->addWidget(style::label(title, style::mono(10), shell::theme::kMuted, parent));
  auto* value = style::label(QString(), style::ui(14, QFont::Bold, 1.0), shell::theme::kText, parent);
  col->addWidget(value);
  row->addLayout(col);
  return value;
}

}  // namespace

ChassisGallery::ChassisGallery(WorkshopModel& model, PictureCache& pictures, shell::SoundManager& sound,
                               QWidget* parent)
    : ModalLayer(QStringLiteral("CHASSIS GALLERY"), parent), model_(model) {
  using namespace shell::theme;
  auto* layout = new QVBoxLayout(panel());
  layout->setContentsMargins(24, 20, 24, 22);
  layout->setSpacing(12);

  auto* head = new QHBoxLayout;
  auto* titles = new QVBoxLayout;
  titles->setSpacing(4);
  kicker_ = style::label(QString(), style::mono(11, QFont::Bold), kWarm, panel());
  kicker_->setObjectName(QStringLiteral("galleryKicker"));
  title_ = style::label(QString(), style::ui(24, QFont::Bold, 2.5), kText, panel());
  title_->setObjectName(QStringLiteral("galleryTitle"));
  titles->addWidget(kicker_);
  titles->addWidget(title_);
  head->addLayout(titles, 1);
  close_ = new TextKey(QString(), sound, panel());
  close_->setLook(TextKey::Look::Icon);
  close_->setGlyph(Glyph::Close);
  close_->setAccessibleName(QStringLiteral("Close chassis viewer"));
  close_->setToolTip(QStringLiteral("Close chassis viewer"));
  head->addWidget(close_, 0, Qt::AlignTop);
  layout->addLayout(head);

  auto* stage = new QHBoxLayout;
  stage->setSpacing(16);
  previous_ = new TextKey(QString(), sound, panel());
  previous_->setLook(TextKey::Look::Icon);
  previous_->setGlyph(Glyph::ChevronLeft);
  previous_->setAccessibleName(QStringLiteral("Previous chassis"));
  next_ = new TextKey(QString(), sound, panel());
  next_->setLook(TextKey::Look::Icon);
  next_->setGlyph(Glyph::ChevronRight);
  next_->setAccessibleName(QStringLiteral("Next chassis"));
  frame_ = new PictureFrame(pictures, panel());
  stage->addWidget(previous_, 0, Qt::AlignVCenter);
  // The frame has a fixed size, so the stretch gives it the spare width and the alignment centres
  // it there.
  stage->addWidget(frame_, 1, Qt::AlignCenter);
  stage->addWidget(next_, 0, Qt::AlignVCenter);
  layout->addLayout(stage);

  auto* dots = new QHBoxLayout;
  dots->setSpacing(10);
  dots->addStretch(1);
  // Read once: the indicators match the platforms as they are when the gallery is built.
  const auto platforms = model_.galleryPlatforms();
  for (int i = 0; i < platforms.size(); ++i) {
    const ChassisPlatform* p = platforms.at(i);
    auto* key = new TextKey(p->code + QStringLiteral("  ") + p->name, sound, panel());
    key->setFontPixelSize(11);
    key->setAccessibleName(p->code + QStringLiteral(" ") + p->name);
    key->setAccessibleRole(QAccessible::PageTab);
    // The position in this list is what the model receives, and refresh compares the same position
    // with galleryIndex, so indicators_ must keep the list's order.
    connect(key, &QAbstractButton::clicked, &model_, [this, i] { model_.showGalleryPlatform(i); });
    indicators_ << key;
    dots->addWidget(key);
  }
  dots->addStretch(1);
  layout->addLayout(dots);

  description_ = style::label(QString(), style::ui(13, QFont::Normal, 0.3), kMuted, panel());
  description_->setWordWrap(true);
  layout->addWidget(description_);
  auto* facts = new QHBoxLayout;
  facts->setSpacing(36);
  classValue_ = fact(facts, QStringLiteral("CLASS"), panel());
  payloadValue_ = fact(facts, QStringLiteral("PAYLOAD"), panel());
  hardpointsValue_ = fact(facts, QStringLiteral("HARDPOINTS"), panel());
  facts->addStretch(1);
  layout->addLayout(facts);
  // Takes up spare height, so the rows above stay together at the top.
  layout->addStretch(1);

  connect(close_, &QAbstractButton::clicked, &model_, &WorkshopModel::closeGallery);
  connect(previous_, &QAbstractButton::clicked, &model_, [this] { model_.stepGallery(-1); });
  connect(next_, &QAbstractButton::clicked, &model_, [this] { model_.stepGallery(1); });
  // A press outside the panel goes to dismissGallery, a separate model call from the close key's
  // closeGallery.
  connect(this, &ModalLayer::backdropPressed, &model_, &WorkshopModel::dismissGallery);
  refresh();
}

// Safe to call repeatedly, as it only overwrites texts and marks. Without a current platform it
// returns early and leaves the widgets as they were.
void ChassisGallery::refresh() {
  const ChassisPlatform* p = model_.galleryPlatform();
  if (!p) return;
  kicker_->setText(model_.galleryKicker());
  title_->setText(model_.galleryTitle());
  setAccessibleName(model_.galleryTitle());
  frame_->setPicture(p->imageUrl, shell::theme::kAccent, p->name);
  description_->setText(p->description);
  classValue_->setText(p->classLabel);
  payloadValue_->setText(p->payloadLabel);
  hardpointsValue_->setText(p->hardpointsLabel);
  for (int i = 0; i < indicators_.size(); ++i) {
    TextKey* key = indicators_.at(i);
    const bool current = i == model_.galleryIndex();
    key->setMarked(current);
    // The current platform's key gets both the mark and the stronger look; the others are reset in
    // the same pass, so the previous one loses them.
    key->setLook(current ? TextKey::Look::Primary : TextKey::Look::Outline);
  }
}

// Fits the picture into what the allowances leave, then adds them back. A picture 900 by 500 gives
// a panel of 1080 by 800; one 500 wide would give 680, which is raised to 720.
QSize ChassisGallery::panelSize(QSize available) const {
  const QSize picture = PictureFrame::fittingSize(QSize(available.width() - kChromeW, available.height() - kChromeH));
  return {std::max(picture.width() + kChromeW, 720), picture.height() + kChromeH};
}

void ChassisGallery::resizeEvent(QResizeEvent* event) {
  // Leaves 48 pixels in each direction: a layer of 1328 by 848 gives 1280 by 800, and so at most
  // 1100 by 500 for the picture.
  const QSize available = size() - QSize(48, 48);
  // Set before the base class handles the resize, so the frame already has its new size by then.
  frame_->setFixedSize(PictureFrame::fittingSize(QSize(available.width() - kChromeW, available.height() - kChromeH)));
  ModalLayer::resizeEvent(event);
}

}  // namespace pelorin::workshop
