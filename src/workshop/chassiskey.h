#pragma once

#include "workshop/partscatalogue.h"
#include "workshop/workshopkey.h"

namespace pelorin::workshop {

// The robot's detected chassis; pressing it opens the chassis gallery.
class ChassisKey : public WorkshopKey {
  Q_OBJECT
 public:
  ChassisKey(const ChassisPlatform& platform, int galleryCount, shell::SoundManager& sound, QWidget* parent = nullptr);
  QString nameText() const { return platform_.name; }
  QString factsText() const;  // "12 KG PAYLOAD // 12 PARK HARDPOINTS"

  QSize sizeHint() const override { return {320, 84}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const ChassisPlatform& platform_;
};

}  // namespace pelorin::workshop
