#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

#include "account/records.h"
#include "workshop/partscatalogue.h"
#include "workshop/workorderdraft.h"

namespace pelorin::workshop {

// The interface sounds the screen asks for; the widget plays them through the sound manager.
enum class Cue { Click, Hover, Unhover, Warning, Upgrade };

// The workshop's rules for one robot: what is offered, the draft with its totals, the three
// modal views and the keys. Every operator action plays its cue (cue()) and then changes state;
// refused actions play the warning and change nothing. Nothing is stored or sent.
class WorkshopModel : public QObject {
  Q_OBJECT
 public:
  enum class SubmitIcon { Wrench, Check };

  // `configuration` and `platform` belong to `catalogue` and outlive the model.
  WorkshopModel(const PartsCatalogue& catalogue, account::BrontalRecord robot, const RobotConfiguration& configuration,
                const ChassisPlatform& platform, QObject* parent = nullptr);

  const PartsCatalogue& catalogue() const { return catalogue_; }
  const account::BrontalRecord& robot() const { return robot_; }
  // A newer record of the same robot (name, availability); the draft stays.
  void updateRobot(const account::BrontalRecord& robot);
  const RobotConfiguration& configuration() const { return configuration_; }
  const ChassisPlatform& platform() const { return platform_; }
  const WorkOrderDraft& draft() const { return draft_; }
  bool custom() const { return configuration_.customBuild; }

  // Offering, per category.
  const PartCategory& currentCategory() const;
  bool isLocked(const QString& categoryId) const;
  QList<const CatalogPart*> listedParts(const QString& categoryId) const;
  int upgradeCount(const QString& categoryId) const;
  // The recorded fitted part of a category, or null for an empty bay.
  const InstalledComponent* installed(const QString& categoryId) const;
  bool isFitted(const CatalogPart& part) const;
  bool isSelected(const CatalogPart& part) const;
  bool categoryHasSelection(const QString& categoryId) const;

  // The order: selected parts in category order (unknown ids skipped) and their totals.
  QList<const CatalogPart*> selectedParts() const;
  qint64 componentsPrice() const;
  int fittingMinutes() const;
  int warrantyMonths() const;  // the smallest warranty among the selected parts; 0 without any
  bool hasSelection() const { return !selectedParts().isEmpty(); }
  bool requested() const { return draft_.orderStatus == WorkOrderDraft::Status::Requested; }
  bool unsubmitted() const { return hasSelection() && !requested(); }
  // The submit key is shown disabled (it still takes presses and sounds the warning).
  bool submitRefused() const { return !hasSelection() || requested(); }

  // Display texts.
  QString badge(const QString& categoryId) const;         // a check mark, or the upgrade count
  QString upgradesText() const;                           // "03 UPGRADES AVAILABLE" for the current category
  QString replacesText(const QString& categoryId) const;  // "BODY SHELLS // REPLACES KELVARD S2"
  QString selectedCountText() const;
  QString emptyOrderText() const;
  QString totalTitle() const;
  QString fittingTimeText() const;
  QString warrantyText() const;
  QString submitCaption() const;
  SubmitIcon submitIcon() const { return requested() ? SubmitIcon::Check : SubmitIcon::Wrench; }

  // The modal views.
  bool leaveDialogOpen() const { return leaveDialogOpen_; }
  const CatalogPart* picturePart() const { return picturePart_; }
  bool galleryOpen() const { return galleryOpen_; }
  int galleryIndex() const { return galleryIndex_; }
  // Park platforms that have a picture, in table order.
  QList<const ChassisPlatform*> galleryPlatforms() const { return gallery_; }
  const ChassisPlatform* galleryPlatform() const;
  QString galleryKicker() const;  // "CHASSIS GALLERY // 2 OF 3"
  QString galleryTitle() const;   // "MERIDAN (P-02)"
  bool anyModalOpen() const { return leaveDialogOpen_ || picturePart_ || galleryOpen_; }

  // Operator actions.
  void pressCategory(const QString& categoryId);
  void pressPart(const QString& partId);
  void pressOrderLine(const QString& categoryId);  // shows that category: no sound, no lock check
  void removeSelection();                          // clears the current category, no sound
  void pressSubmit();
  void resetBuild();
  void openPicture(const QString& partId);
  void closePicture();
  // The header key and Escape: the leave dialog for an unsubmitted draft, else back at once.
  void requestLeave();
  void keepBuild();
  void discardAndExit();
  // The chassis key: by pointer the gallery starts at the robot's platform, by keyboard where
  // it was left.
  void openGallery(bool byPointer);
  void stepGallery(int delta);
  void showGalleryPlatform(int index);
  void closeGallery();
  void dismissGallery();  // a press on the gallery's backdrop

  // A key-down while the screen is shown; true when the screen used it.
  bool handleKey(int key, bool autoRepeat);

 signals:
  void cue(pelorin::workshop::Cue cue);
  void draftChanged();
  void modalChanged();
  void robotChanged();
  // Leave the screen (the draft is discarded). Nothing may touch the model afterwards.
  void leaveRequested();

 private:
  void changeDraft(const std::function<void(WorkOrderDraft&)>& edit);
  void leave();

  const PartsCatalogue& catalogue_;
  account::BrontalRecord robot_;
  const RobotConfiguration& configuration_;
  const ChassisPlatform& platform_;
  QList<const ChassisPlatform*> gallery_;
  WorkOrderDraft draft_;
  bool leaveDialogOpen_ = false;
  const CatalogPart* picturePart_ = nullptr;
  bool galleryOpen_ = false;
  int galleryIndex_ = 0;
};

}  // namespace pelorin::workshop

Q_DECLARE_METATYPE(pelorin::workshop::Cue)
