/*
 * Holds the work order draft of one robot and works out lists, totals and texts from the catalogue
 * and the draft on each call, so no cached sum can go stale. Operator actions edit the draft
 * through changeDraft(), or switch a modal flag and emit modalChanged(). Leaving goes through
 * leave(), which closes the modal views first and signals last. Keys arrive through handleKey(),
 * which gives them to the modal view that is open before it treats Escape as a wish to leave.
 */
#include "workshop/workshopmodel.h"

#include <algorithm>

namespace pelorin::workshop {

namespace {

const QString kCheckMark = QStringLiteral("✓");

}  // namespace

WorkshopModel::WorkshopModel(const PartsCatalogue& catalogue, account::BrontalRecord robot,
                             const RobotConfiguration& configuration, const ChassisPlatform& platform, QObject* parent)
    : QObject(parent),
      catalogue_(catalogue),
      robot_(std::move(robot)),
      configuration_(configuration),
      platform_(platform) {
  // Keeps the addresses of the catalogue's own entries, so the catalogue must outlive the model.
  // openGallery() later looks for &platform_ among them.
  for (const auto& p : catalogue_.platforms())
    if (p.parkPlatform && !p.imageUrl.isEmpty()) gallery_ << &p;
}

void WorkshopModel::updateRobot(const account::BrontalRecord& robot) {
  if (robot == robot_) return;
  robot_ = robot;
  emit robotChanged();
}

const PartCategory& WorkshopModel::currentCategory() const {
  if (const PartCategory* c = catalogue_.categoryById(draft_.categoryId)) return *c;
  // Reached when the draft names a category the catalogue does not know. The catalogue must hold
  // at least one category, since first() may not be called on an empty list.
  return catalogue_.categories().first();
}

bool WorkshopModel::isLocked(const QString& categoryId) const {
  return !platform_.supportedCategories.contains(categoryId);
}

QList<const CatalogPart*> WorkshopModel::listedParts(const QString& categoryId) const {
  return catalogue_.listedParts(categoryId, platform_, configuration_);
}

int WorkshopModel::upgradeCount(const QString& categoryId) const {
  return catalogue_.upgradeCount(categoryId, platform_, configuration_);
}

const InstalledComponent* WorkshopModel::installed(const QString& categoryId) const {
  const auto it = configuration_.installedByCategory.constFind(categoryId);
  // The pointer leads into configuration_, so it is good only while that container stays
  // unchanged.
  return it == configuration_.installedByCategory.constEnd() ? nullptr : &it.value();
}

bool WorkshopModel::isFitted(const CatalogPart& part) const {
  const InstalledComponent* fitted = installed(part.categoryId);
  return fitted && fitted->productId == part.id;
}

bool WorkshopModel::isSelected(const CatalogPart& part) const {
  return draft_.selectedByCategory.value(part.categoryId) == part.id;
}

bool WorkshopModel::categoryHasSelection(const QString& categoryId) const {
  // Looks the id up in the catalogue instead of testing for an entry, so a selected id the
  // catalogue does not know counts as no selection, as it does in selectedParts().
  return catalogue_.partById(draft_.selectedByCategory.value(categoryId)) != nullptr;
}

QList<const CatalogPart*> WorkshopModel::selectedParts() const {
  QList<const CatalogPart*> parts;
  for (const auto& category : catalogue_.categories()) {
    const auto it = draft_.selectedByCategory.constFind(category.id);
    if (it == draft_.selectedByCategory.constEnd()) continue;
    if (const CatalogPart* p = catalogue_.partById(it.value())) parts << p;
  }
  return parts;
}

qint64 WorkshopModel::componentsPrice() const {
  qint64 sum = 0;
  for (const CatalogPart* p : selectedParts()) sum += p->priceMinor;
  return sum;
}

int WorkshopModel::fittingMinutes() const {
  int sum = 0;
  for (const CatalogPart* p : selectedParts()) sum += p->installMinutes;
  return sum;
}

int WorkshopModel::warrantyMonths() const {
  const auto parts = selectedParts();
  // Returns before first(), which needs an element. With warranties of 24, 12 and 36 months the
  // loop below ends at 12.
  if (parts.isEmpty()) return 0;
  int least = parts.first()->warrantyMonths;
  for (const CatalogPart* p : parts) least = std::min(least, p->warrantyMonths);
  return least;
}

QString WorkshopModel::badge(const QString& categoryId) const {
  return categoryHasSelection(categoryId) ? kCheckMark : twoDigits(upgradeCount(categoryId));
}

QString WorkshopModel::upgradesText() const {
  return twoDigits(upgradeCount(currentCategory().id)) + QStringLiteral(" UPGRADES AVAILABLE");
}

QString WorkshopModel::replacesText(const QString& categoryId) const {
  const PartCategory* category = catalogue_.categoryById(categoryId);
  const InstalledComponent* fitted = installed(categoryId);
  return (category ? category->label : categoryId) + QStringLiteral(" // REPLACES ") +
         (fitted ? fitted->label : QStringLiteral("EMPTY BAY"));
}

QString WorkshopModel::selectedCountText() const {
  return twoDigits(int(selectedParts().size()));
}

QString WorkshopModel::emptyOrderText() const {
  return QStringLiteral("Select a compatible replacement for ") + robot_.id +
         QStringLiteral(" to prepare the installed quote.");
}

QString WorkshopModel::totalTitle() const {
  return custom() ? QStringLiteral("PROVISIONAL TOTAL") : QStringLiteral("INSTALLED TOTAL");
}

QString WorkshopModel::fittingTimeText() const {
  return hasSelection() ? formatAtelierTime(fittingMinutes()) : QStringLiteral("--H --M");
}

QString WorkshopModel::warrantyText() const {
  return (hasSelection() ? QString::number(warrantyMonths()) : QStringLiteral("--")) + QStringLiteral(" MONTHS");
}

QString WorkshopModel::submitCaption() const {
  // Tested before custom(), so a custom build that has been requested reads REQUEST CREATED as
  // well.
  if (requested()) return QStringLiteral("REQUEST CREATED");
  return custom() ? QStringLiteral("REQUEST FIT REVIEW") : QStringLiteral("CONFIRM WORK ORDER");
}

const ChassisPlatform* WorkshopModel::galleryPlatform() const {
  // With an empty gallery even index 0 is out of range, so the result is null and galleryTitle()
  // is empty.
  if (galleryIndex_ < 0 || galleryIndex_ >= gallery_.size()) return nullptr;
  return gallery_.at(galleryIndex_);
}

QString WorkshopModel::galleryKicker() const {
  return QStringLiteral("CHASSIS GALLERY // ") + QString::number(galleryIndex_ + 1) + QStringLiteral(" OF ") +
         QString::number(gallery_.size());
}

QString WorkshopModel::galleryTitle() const {
  const ChassisPlatform* p = galleryPlatform();
  return p ? p->name + QStringLiteral(" (") + p->code + QLatin1Char(')') : QString();
}

// Compares the draft with a copy taken before the edit, so an edit that leaves it equal emits
// nothing and the panels are not refreshed for it.
void WorkshopModel::changeDraft(const std::function<void(WorkOrderDraft&)>& edit) {
  const WorkOrderDraft before = draft_;
  edit(draft_);
  if (draft_ != before) emit draftChanged();
}

void WorkshopModel::pressCategory(const QString& categoryId) {
  // An unknown id is dropped without a sound; the warning is kept for a category that exists but
  // is locked.
  if (!catalogue_.categoryById(categoryId)) return;
  if (isLocked(categoryId)) {
    emit cue(Cue::Warning);
    return;
  }
  emit cue(Cue::Click);
  changeDraft([&](WorkOrderDraft& d) { d.selectCategory(categoryId); });
}

void WorkshopModel::pressPart(const QString& partId) {
  const CatalogPart* part = catalogue_.partById(partId);
  if (!part) return;
  // contains() compares addresses, so listedParts() has to hand out pointers to the same entries
  // as partById().
  if (isFitted(*part) || !listedParts(part->categoryId).contains(part)) {
    emit cue(Cue::Warning);
    return;
  }
  emit cue(Cue::Upgrade);
  changeDraft([&](WorkOrderDraft& d) { d.selectPart(*part); });
}

void WorkshopModel::pressOrderLine(const QString& categoryId) {
  changeDraft([&](WorkOrderDraft& d) { d.selectCategory(categoryId); });
}

void WorkshopModel::removeSelection() {
  const QString id = currentCategory().id;
  if (!draft_.selectedByCategory.contains(id)) return;
  changeDraft([&](WorkOrderDraft& d) { d.clearCategory(id); });
}

void WorkshopModel::pressSubmit() {
  // Covers an order already requested as well as an empty one, so a second press only sounds the
  // warning.
  if (submitRefused()) {
    emit cue(Cue::Warning);
    return;
  }
  emit cue(Cue::Upgrade);
  changeDraft([](WorkOrderDraft& d) { d.requestOrder(); });
}

void WorkshopModel::resetBuild() {
  // Looks at the stored selections, not at hasSelection(), so ids the catalogue does not know can
  // be cleared too.
  if (draft_.selectedByCategory.isEmpty()) return;  // the key is disabled then
  emit cue(Cue::Click);
  changeDraft([](WorkOrderDraft& d) { d.clearBuild(); });
}

void WorkshopModel::openPicture(const QString& partId) {
  const CatalogPart* part = catalogue_.partById(partId);
  // A picture does not open over another modal view; the press is then ignored without a cue.
  if (!part || part->imageUrl.isEmpty() || anyModalOpen()) return;
  emit cue(Cue::Click);
  picturePart_ = part;
  emit modalChanged();
}

void WorkshopModel::closePicture() {
  if (!picturePart_) return;
  emit cue(Cue::Click);
  picturePart_ = nullptr;
  emit modalChanged();
}

void WorkshopModel::requestLeave() {
  // The dialog opens without a cue, and asking again while it is open changes nothing. The click
  // sounds only when the screen is left at once.
  if (unsubmitted()) {
    if (leaveDialogOpen_) return;
    leaveDialogOpen_ = true;
    emit modalChanged();
    return;
  }
  emit cue(Cue::Click);
  leave();
}

void WorkshopModel::keepBuild() {
  if (!leaveDialogOpen_) return;
  emit cue(Cue::Click);
  leaveDialogOpen_ = false;
  emit modalChanged();
}

void WorkshopModel::discardAndExit() {
  emit cue(Cue::Warning);
  leave();
}

void WorkshopModel::leave() {
  // The flags are cleared and announced while the screen still exists, so it can take its layers
  // down before the leave signal.
  if (anyModalOpen()) {
    leaveDialogOpen_ = false;
    picturePart_ = nullptr;
    galleryOpen_ = false;
    emit modalChanged();
  }
  emit leaveRequested();  // last: the receiver may destroy the screen and this model
}

void WorkshopModel::openGallery(bool byPointer) {
  if (gallery_.isEmpty() || anyModalOpen()) {
    emit cue(Cue::Warning);
    return;
  }
  emit cue(Cue::Click);
  if (byPointer) {
    // Finds the platform by address, not by its code. If it is not in the gallery, because it has
    // no picture or is no park platform, the index stays where it was.
    const auto it = std::find(gallery_.cbegin(), gallery_.cend(), &platform_);
    if (it != gallery_.cend()) galleryIndex_ = int(it - gallery_.cbegin());
  }
  galleryOpen_ = true;
  emit modalChanged();
}

void WorkshopModel::stepGallery(int delta) {
  if (!galleryOpen_ || gallery_.isEmpty()) return;
  emit cue(Cue::Click);
  const int n = int(gallery_.size());
  // In C++ the remainder keeps the sign of the left side, so n is added and the remainder taken
  // again. From index 0 with delta -1 and n = 3: -1 % 3 is -1, plus 3 is 2, so the view wraps to
  // the last platform.
  galleryIndex_ = ((galleryIndex_ + delta) % n + n) % n;
  emit modalChanged();
}

void WorkshopModel::showGalleryPlatform(int index) {
  if (!galleryOpen_ || index < 0 || index >= gallery_.size()) return;
  emit cue(Cue::Click);
  galleryIndex_ = index;
  emit modalChanged();
}

void WorkshopModel::closeGallery() {
  if (!galleryOpen_) return;
  emit cue(Cue::Click);
  galleryOpen_ = false;
  emit modalChanged();
}

// Differs from closeGallery() only in making no sound.
void WorkshopModel::dismissGallery() {
  if (!galleryOpen_) return;
  galleryOpen_ = false;
  emit modalChanged();
}

bool WorkshopModel::handleKey(int key, bool autoRepeat) {
  // The gallery comes first because it alone uses the arrows. Their auto-repeats are let through,
  // so a held arrow keeps stepping.
  if (galleryOpen_) {
    switch (key) {
      case Qt::Key_Left:
        stepGallery(-1);
        return true;
      case Qt::Key_Right:
        stepGallery(1);
        return true;
      case Qt::Key_Escape:
        closeGallery();
        return true;
      default:
        break;
    }
  }
  if (key != Qt::Key_Escape) return false;
  // Uses up the repeats of a held Escape. After the first key-down has closed the gallery, the
  // repeats end here instead of going on to requestLeave().
  if (autoRepeat) return true;
  // One Escape closes one layer; only with no modal view open does it ask to leave. The leave
  // dialog closes here without the click that keepBuild() plays.
  if (picturePart_) {
    closePicture();
  } else if (leaveDialogOpen_) {
    leaveDialogOpen_ = false;
    emit modalChanged();
  } else {
    // The model may be gone when this returns, so nothing after it may read a member.
    requestLeave();
  }
  return true;
}

}  // namespace pelorin::workshop
