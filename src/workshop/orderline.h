#pragma once

#include "workshop/workshopkey.h"

namespace pelorin::workshop {

// One selected part in the work order: what it replaces, its name and price. Pressing it shows
// its category in the catalogue.
class OrderLine : public WorkshopKey {
  Q_OBJECT
 public:
  OrderLine(const QString& categoryId, const QString& replaces, const QString& name, const QString& price,
            shell::SoundManager& sound, QWidget* parent = nullptr);
  QString categoryId() const { return categoryId_; }
  QString replacesText() const { return replaces_; }
  QString partName() const { return name_; }
  QString priceText() const { return price_; }

  QSize sizeHint() const override { return {320, 54}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString categoryId_, replaces_, name_, price_;
};

}  // namespace pelorin::workshop
