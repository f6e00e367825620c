#pragma once

#include <QList>
#include <QWidget>

namespace pelorin::shell {
class SoundManager;
}

namespace pelorin::workshop {

class CategoryKey;
class WorkshopModel;

// The category rail ("Upgrade parts"): the heading and one key per category, in category order.
class CategoryRail : public QWidget {
  Q_OBJECT
 public:
  CategoryRail(WorkshopModel& model, shell::SoundManager& sound, QWidget* parent = nullptr);
  void refresh();
  void setCompact(bool compact);
  const QList<CategoryKey*>& keys() const { return keys_; }
  CategoryKey* key(const QString& categoryId) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  WorkshopModel& model_;
  QList<CategoryKey*> keys_;
};

}  // namespace pelorin::workshop
