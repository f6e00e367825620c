#pragma once

#include "workshop/partscatalogue.h"
#include "workshop/workshopkey.h"

namespace pelorin::workshop {

// One category of the category rail: its sign, label and badge, marked active (shown in the
// catalogue), configured (has a selection), detected (has a fitted part) and locked (the
// platform does not take it: reported disabled, drawn faded, red under the pointer, and still
// pressable so the refusal can sound).
class CategoryKey : public WorkshopKey {
  Q_OBJECT
 public:
  CategoryKey(const PartCategory& category, shell::SoundManager& sound, QWidget* parent = nullptr);

  const PartCategory& category() const { return category_; }
  void setState(bool active, bool configured, bool detected, bool locked, const QString& badge);
  bool active() const { return marked(); }
  bool configured() const { return configured_; }
  bool detected() const { return detected_; }
  bool locked() const { return softDisabled(); }
  QString badge() const { return badge_; }
  void setRowHeight(int px);

  QSize sizeHint() const override { return {280, rowHeight_}; }
  QSize minimumSizeHint() const override { return {160, rowHeight_}; }

 signals:
  void stepFocus(int delta);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  const PartCategory& category_;
  bool configured_ = false;
  bool detected_ = false;
  QString badge_;
  int rowHeight_ = 52;
};

}  // namespace pelorin::workshop
