/*
 * Lays out the workshop around one WorkshopModel and keeps the widgets in step with it. Presses
 * and keys go into the model; its signals come back as sounds, panel refreshes and modal layers,
 * so the widgets do not change each other directly. onDraftChanged() refreshes the panels and then
 * rebuilds the Tab order from them, while onModalChanged() compares the layers on screen with the
 * model's flags and creates or removes them. The size of the screen picks one of two densities,
 * and a timer can prepare the part pictures ahead of use.
 */
#include "workshop/workshopscreen.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include "core/clock.h"
#include "shell/soundmanager.h"
#include "shell/theme.h"
#include "workshop/cataloguepanel.h"
#include "workshop/categorykey.h"
#include "workshop/categoryrail.h"
#include "workshop/chassisgallery.h"
#include "workshop/chassiskey.h"
#include "workshop/leavedialog.h"
#include "workshop/orderline.h"
#include "workshop/partcard.h"
#include "workshop/picturecache.h"
#include "workshop/picturekey.h"
#include "workshop/pictureview.h"
#include "workshop/robotrail.h"
#include "workshop/textkey.h"
#include "workshop/workorderpanel.h"
#include "workshop/workshopstyle.h"

namespace pelorin::workshop {

namespace {

// One picture per tick: a few milliseconds of decoding, never a frame's worth.
constexpr int kWarmTickMs = 40;

// The console's logo, rendered once.
class LogoMark final : public QWidget {
 public:
  explicit LogoMark(QWidget* parent) : QWidget(parent) {
    setFixedSize(150, 40);
    setAccessibleName(QStringLiteral("PELORIN"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const qreal dpr = devicePixelRatioF();
    // Rendered again only when the pixel ratio changes, as when the window moves to another
    // display. At a ratio of 1.5 the 150 by 40 widget gets a pixmap of 225 by 60 pixels.
    if (logo_.isNull() || logo_.devicePixelRatio() != dpr) {
      logo_ = QPixmap(size() * dpr);
      logo_.setDevicePixelRatio(dpr);
      // A new pixmap has undefined content. Cleared first, it stays transparent if the SVG cannot
      // be read, and is then kept like a good one instead of being loaded again at each paint.
      logo_.fill(Qt::transparent);
      QSvgRenderer svg(QStringLiteral(":/assets/logo.svg"));
      if (svg.isValid()) {
        QPainter lp(&logo_);
        svg.render(&lp, QRectF(0, 0, width(), height()));
      }
    }
    QPainter p(this);
    p.drawPixmap(0, 0, logo_);
  }

 private:
  QPixmap logo_;
};

}  // namespace

WorkshopScreen::WorkshopScreen(const PartsCatalogue& catalogue, const account::BrontalRecord& robot,
                               const RobotConfiguration& configuration, const ChassisPlatform& platform,
                               shell::SoundManager& sound, core::Clock& clock, PictureCache& pictures, QWidget* parent)
    : QWidget(parent), sound_(sound), pictures_(pictures) {
  using namespace shell::theme;
  setObjectName(QStringLiteral("WorkshopScreen"));
  // Takes the focus when shown (keys reach it only through the focus) but not by Tab.
  setFocusPolicy(Qt::NoFocus);
  // Made before the panels, which take a reference to it, and owned by the screen as its child.
  model_ = new WorkshopModel(catalogue, robot, configuration, platform, this);
  connect(model_, &WorkshopModel::cue, this, &WorkshopScreen::playCue);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(32, 20, 32, 16);
  root->setSpacing(16);

  // Header.
  auto* header = new QHBoxLayout;
  header->setSpacing(20);
  header->addWidget(new LogoMark(this), 0, Qt::AlignVCenter);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  titles->addWidget(
      style::label(QStringLiteral("OSTELMAR ROBOTICS ATELIER"), style::mono(11, QFont::Bold), kWarm, this));
  auto* title = style::label(QStringLiteral("UPGRADE WORKSHOP"), style::ui(26, QFont::Bold, 4.0), kText, this);
  title->setObjectName(QStringLiteral("screenTitle"));
  titles->addWidget(title);
  header->addLayout(titles);
  header->addStretch(1);
  menuKey_ = new TextKey(QStringLiteral("MENU"), sound_, this);
  menuKey_->setBadge(QStringLiteral("ESC"));
  menuKey_->setAccessibleName(QStringLiteral("MENU"));
  menuKey_->setAccessibleDescription(QStringLiteral("ESC"));
  connect(menuKey_, &QAbstractButton::clicked, model_, &WorkshopModel::requestLeave);
  header->addWidget(menuKey_, 0, Qt::AlignVCenter);
  root->addLayout(header);

  // Body: robot and category rails, catalogue, work order.
  auto* body = body_ = new QHBoxLayout;
  body->setSpacing(20);
  left_ = new QWidget;
  left_->setAttribute(Qt::WA_TranslucentBackground);
  auto* leftLayout = new QVBoxLayout(left_);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->setSpacing(12);
  robotRail_ =
      new RobotRail(robot, configuration, platform, int(model_->galleryPlatforms().size()), pictures_, sound_, left_);
  // Uses activated() and not clicked(), because openGallery() needs to know whether the press came
  // from the pointer.
  connect(robotRail_->chassisKey(), &WorkshopKey::activated, model_, &WorkshopModel::openGallery);
  categoryRail_ = new CategoryRail(*model_, sound_, left_);
  leftLayout->addWidget(robotRail_);
  leftLayout->addWidget(categoryRail_, 1);
  leftScroll_ = new QScrollArea(this);
  leftScroll_->setFrameShape(QFrame::NoFrame);
  leftScroll_->setWidgetResizable(true);
  leftScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  leftScroll_->setFocusPolicy(Qt::NoFocus);
  leftScroll_->setObjectName(QStringLiteral("WorkshopScroll"));
  // Hands left_, created without a parent, over to the scroll area, which owns it from here on.
  leftScroll_->setWidget(left_);
  left_->setAutoFillBackground(false);  // setWidget() turned it on
  leftScroll_->viewport()->setAutoFillBackground(false);
  leftScroll_->setAutoFillBackground(false);
  body->addWidget(leftScroll_);
  catalogue_ = new CataloguePanel(*model_, pictures_, sound_, this);
  body->addWidget(catalogue_, 1);
  order_ = new WorkOrderPanel(*model_, sound_, this);
  body->addWidget(order_);
  root->addLayout(body, 1);

  // Footer.
  auto* footer = new QHBoxLayout;
  footer->setSpacing(24);
  footer->addWidget(style::label(QStringLiteral("OSTELMAR TECHNOPARK // ROBOTICS ATELIER"),
                                 style::mono(10, QFont::Bold), kMuted, this));
  footer->addWidget(
      style::label(QStringLiteral("PARTS · INSTALLATION · QA · WARRANTY"), style::mono(10), kMuted, this));
  footer->addStretch(1);
  reset_ = new TextKey(QStringLiteral(" RESET WORK ORDER"), sound_, this);
  reset_->setLook(TextKey::Look::Quiet);
  reset_->setGlyph(Glyph::Rotate);
  reset_->setFontPixelSize(11);
  reset_->setAccessibleName(QStringLiteral("RESET WORK ORDER"));
  connect(reset_, &QAbstractButton::clicked, model_, &WorkshopModel::resetBuild);
  footer->addWidget(reset_);
  root->addLayout(footer);

  connect(model_, &WorkshopModel::draftChanged, this, &WorkshopScreen::onDraftChanged);
  connect(model_, &WorkshopModel::modalChanged, this, &WorkshopScreen::onModalChanged);
  connect(model_, &WorkshopModel::robotChanged, this, [this] { robotRail_->setRobot(model_->robot()); });
  // One signal forwards the other directly. The receiver may destroy the screen, so nothing here
  // runs after it.
  connect(model_, &WorkshopModel::leaveRequested, this, &WorkshopScreen::leaveRequested);
  // The model does not signal its initial state, so the first refresh and the first density are
  // applied by hand. Both calls use the panels and reset_, so they have to follow their creation.
  onDraftChanged();
  applyDensity();
  // Without keeps() no timer is made, and warmNextPicture(), which uses warm_, is never called.
  if (pictures_.keeps()) {
    warm_ = clock.createTimer();
    warm_->start(kWarmTickMs, true, [this] { warmNextPicture(); });
  }
}

WorkshopScreen::~WorkshopScreen() = default;

// Each tick starts again at the first category and stops at the first picture that is not ready,
// so no position has to be remembered. Size and pixel ratio are read anew too, so a density change
// halfway through makes the following ticks prepare the new size. At 40 ms a tick, 25 pictures
// take about a second.
void WorkshopScreen::warmNextPicture() {
  const QSize box = (compact_ ? CardMetrics::compact() : CardMetrics::regular()).pictureSize();
  const qreal dpr = devicePixelRatioF();
  for (const auto& category : model_->catalogue().categories()) {
    for (const CatalogPart* part : model_->listedParts(category.id)) {
      if (pictures_.ready(part->imageUrl, box, dpr)) continue;
      pictures_.picture(part->imageUrl, box, dpr);
      return;
    }
  }
  // Reached only when a whole pass found each listed picture ready. The timer is not started again
  // after that, even if the density changes.
  warm_->stop();
}

void WorkshopScreen::updateRobot(const account::BrontalRecord& robot) {
  model_->updateRobot(robot);
}

void WorkshopScreen::playCue(Cue cue) {
  // There is no default branch, so a compiler can point out a cue that is added to the enum but
  // not handled here.
  switch (cue) {
    case Cue::Click:
      sound_.playClick();
      return;
    case Cue::Hover:
      sound_.playHover();
      return;
    case Cue::Unhover:
      sound_.playUnhover();
      return;
    case Cue::Warning:
      sound_.playWarning();
      return;
    case Cue::Upgrade:
      sound_.playUpgrade();
      return;
  }
}

void WorkshopScreen::onDraftChanged() {
  categoryRail_->refresh();
  catalogue_->refresh();
  order_->refresh();
  // Follows hasSelection(), so the key stays usable after the order has been requested.
  reset_->setEnabled(model_->hasSelection());
  // Comes after the refreshes because it walks the keys, cards and lines the panels hold at that
  // moment.
  orderFocusChain();
}

void WorkshopScreen::orderFocusChain() {
  QList<QWidget*> chain{menuKey_, robotRail_->chassisKey()};
  for (CategoryKey* key : categoryRail_->keys()) chain << key;
  chain << catalogue_->removeKey();
  for (PartCard* card : catalogue_->cards()) {
    chain << card;
    // Not every card has a picture key; a missing one is left out of the chain.
    if (card->pictureKey()) chain << card->pictureKey();
  }
  for (OrderLine* line : order_->lines()) chain << line;
  chain << order_->submitKey() << reset_;
  // Links neighbours from front to back: for A, B, C it sets A to B and then B to C. Each step
  // places a widget behind one that is already in position, so the direction matters.
  for (int i = 1; i < chain.size(); ++i) setTabOrder(chain.at(i - 1), chain.at(i));
}

void WorkshopScreen::onModalChanged() {
  // The layer pointers still show the state before this signal, while the model already holds the
  // new one. Comparing the two tells opening from closing.
  const bool wasOpen = leaveDialog_ || pictureView_ || gallery_;
  // Has to be read before a layer is created, since each new layer takes the focus. Later signals
  // while a layer is open do not overwrite it.
  if (!wasOpen && model_->anyModalOpen()) returnFocus_ = QApplication::focusWidget();

  // Takes the member pointer by reference and clears it, so the next signal sees the layer as
  // closed although the widget lives until the event loop deletes it.
  auto close = [](auto*& layer) {
    if (!layer) return;
    layer->hide();
    layer->deleteLater();  // may be closing from one of its own keys
    layer = nullptr;
  };

  if (model_->leaveDialogOpen() && !leaveDialog_) {
    leaveDialog_ = new LeaveDialog(sound_, this);
    connect(leaveDialog_, &LeaveDialog::keepRequested, model_, &WorkshopModel::keepBuild);
    connect(leaveDialog_, &LeaveDialog::discardRequested, model_, &WorkshopModel::discardAndExit);
    leaveDialog_->show();
    leaveDialog_->raise();
    // The focus starts on the key that keeps the build, not on the one that discards it.
    leaveDialog_->keepKey()->setFocus(Qt::OtherFocusReason);
  } else if (!model_->leaveDialogOpen()) {
    close(leaveDialog_);
  }

  const CatalogPart* part = model_->picturePart();
  if (part && !pictureView_) {
    const PartCategory* category = model_->catalogue().categoryById(part->categoryId);
    // PictureView needs a category, so the current one stands in if the part's own is not in the
    // catalogue.
    pictureView_ = new PictureView(*part, category ? *category : model_->currentCategory(), pictures_, sound_, this);
    connect(pictureView_, &PictureView::closeRequested, model_, &WorkshopModel::closePicture);
    pictureView_->show();
    pictureView_->raise();
    pictureView_->closeKey()->setFocus(Qt::OtherFocusReason);
  } else if (!part) {
    close(pictureView_);
  }

  // Stepping through the gallery emits modalChanged() as well, so an open gallery is refreshed in
  // place and keeps its focus instead of being rebuilt.
  if (model_->galleryOpen()) {
    if (!gallery_) {
      gallery_ = new ChassisGallery(*model_, pictures_, sound_, this);
      gallery_->show();
      gallery_->raise();
      gallery_->nextKey()->setFocus(Qt::OtherFocusReason);
    } else {
      gallery_->refresh();
    }
  } else {
    close(gallery_);
  }

  // Runs after the layers are hidden, and only when the last one has closed.
  if (wasOpen && !model_->anyModalOpen()) restoreFocus();
}

void WorkshopScreen::restoreFocus() {
  QWidget* target = returnFocus_.data();
  returnFocus_.clear();
  // The widget may have been deleted, hidden or disabled while the layer was open, or may lie
  // outside this screen. The key of the current category takes the focus then.
  if (!target || !isAncestorOf(target) || !target->isVisible() || !target->isEnabled()) {
    target = categoryRail_->key(model_->currentCategory().id);
  }
  // For a WorkshopKey this reason brings the focus ring back, even if a mouse press opened the
  // layer.
  if (target) target->setFocus(Qt::OtherFocusReason);
}

void WorkshopScreen::keyPressEvent(QKeyEvent* event) {
  // Arrows and Escape get here because WorkshopKey ignores them and Qt then offers the event to
  // the parent widgets. The model may ask to leave during this call, so only the event is touched
  // afterwards.
  if (model_->handleKey(event->key(), event->isAutoRepeat())) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void WorkshopScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applyDensity();
}

void WorkshopScreen::applyDensity() {
  // Either side can force the compact look: 1600 by 900 is compact because of its height, 1920 by
  // 1080 is not.
  const bool compact = width() < 1600 || height() < 960;
  // The minimum width is still 0 on the first call, which therefore goes through even if compact_
  // already matches. The fixed width set below makes it positive, and from then on only a real
  // change passes.
  if (compact == compact_ && leftScroll_->minimumWidth() > 0) return;
  compact_ = compact;
  // The cast is unchecked and relies on the constructor having installed a QVBoxLayout as the top
  // layout.
  auto* root = static_cast<QVBoxLayout*>(layout());
  root->setContentsMargins(compact ? 20 : 32, compact ? 14 : 20, compact ? 20 : 32, compact ? 12 : 16);
  root->setSpacing(compact ? 12 : 16);
  body_->setSpacing(compact ? 16 : 20);
  leftScroll_->setFixedWidth(compact ? 296 : 360);
  order_->setFixedWidth(compact ? 300 : 400);
  robotRail_->setCompact(compact);
  categoryRail_->setCompact(compact);
  catalogue_->setCompact(compact);
}

}  // namespace pelorin::workshop
