#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

#include "account/records.h"
#include "workshop/partscatalogue.h"
#include "workshop/workshopmodel.h"

class QHBoxLayout;
class QLabel;
class QScrollArea;

namespace pelorin::core {
class Clock;
class Timer;
}  // namespace pelorin::core
namespace pelorin::shell {
class SoundManager;
}

namespace pelorin::workshop {

class CataloguePanel;
class CategoryRail;
class ChassisGallery;
class LeaveDialog;
class PictureCache;
class PictureView;
class RobotRail;
class TextKey;
class WorkOrderPanel;

// The workshop screen for one robot with a verified configuration: header, robot rail,
// category rail, catalogue, work order and footer, and the three modal views. It draws its
// WorkshopModel and forwards input to it; its keys (Escape, and the arrows in the gallery) are
// handled here. Transparent: the gate draws the background.
class WorkshopScreen : public QWidget {
  Q_OBJECT
 public:
  WorkshopScreen(const PartsCatalogue& catalogue, const account::BrontalRecord& robot,
                 const RobotConfiguration& configuration, const ChassisPlatform& platform, shell::SoundManager& sound,
                 core::Clock& clock, PictureCache& pictures, QWidget* parent = nullptr);
  ~WorkshopScreen() override;

  WorkshopModel& model() const { return *model_; }
  // A newer record of the same robot: name and lamp follow, the draft stays.
  void updateRobot(const account::BrontalRecord& robot);
  bool compact() const { return compact_; }

  TextKey* menuKey() const { return menuKey_; }
  RobotRail* robotRail() const { return robotRail_; }
  CategoryRail* categoryRail() const { return categoryRail_; }
  CataloguePanel* catalogue() const { return catalogue_; }
  WorkOrderPanel* orderPanel() const { return order_; }
  TextKey* resetKey() const { return reset_; }
  LeaveDialog* leaveDialog() const { return leaveDialog_; }
  PictureView* pictureView() const { return pictureView_; }
  ChassisGallery* gallery() const { return gallery_; }

 signals:
  // Leave for the menu; the draft is discarded. The receiver may destroy the screen.
  void leaveRequested();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void playCue(Cue cue);
  void onDraftChanged();
  void onModalChanged();
  void applyDensity();
  // Tab order: header, robot rail, categories, catalogue (each card, then its picture), work
  // order, footer.
  void orderFocusChain();
  // Puts the focus back after a modal view closed (or somewhere sensible when that key is gone).
  void restoreFocus();
  // While the screen is open, decodes one card picture of the other categories per tick, so a
  // category's first showing finds its pictures ready.
  void warmNextPicture();

  shell::SoundManager& sound_;
  PictureCache& pictures_;
  WorkshopModel* model_ = nullptr;
  TextKey* menuKey_ = nullptr;
  QHBoxLayout* body_ = nullptr;
  QScrollArea* leftScroll_ = nullptr;
  QWidget* left_ = nullptr;
  RobotRail* robotRail_ = nullptr;
  CategoryRail* categoryRail_ = nullptr;
  CataloguePanel* catalogue_ = nullptr;
  WorkOrderPanel* order_ = nullptr;
  TextKey* reset_ = nullptr;
  LeaveDialog* leaveDialog_ = nullptr;
  PictureView* pictureView_ = nullptr;
  ChassisGallery* gallery_ = nullptr;
  QPointer<QWidget> returnFocus_;
  std::unique_ptr<core::Timer> warm_;
  bool compact_ = false;
};

}  // namespace pelorin::workshop
