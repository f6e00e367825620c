/*
 * Declares a panel whose fixed widgets last as long as it does and are rewritten by refresh(). The
 * accessors give out pointers that stay owned by the widget tree.
 */
#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace pelorin::shell {
class SoundManager;
}

namespace pelorin::workshop {

class OrderLine;
class TextKey;
class WorkshopModel;

// The work order ("Workshop order"): the selected parts with what they replace, the prices, the
// fitting time and warranty, and the submit key.
class WorkOrderPanel : public QWidget {
  Q_OBJECT
 public:
  WorkOrderPanel(WorkshopModel& model, shell::SoundManager& sound, QWidget* parent = nullptr);
  void refresh();

  // These pointers are good only until a refresh with a different selection, which schedules the
  // old lines for deletion, so fetch them anew after each one.
  QList<OrderLine*> lines() const { return lines_; }
  TextKey* submitKey() const { return submit_; }
  QLabel* countLabel() const { return count_; }
  QLabel* componentsLabel() const { return components_; }
  QLabel* totalTitleLabel() const { return totalTitle_; }
  QLabel* totalLabel() const { return total_; }
  QLabel* timeLabel() const { return time_; }
  QLabel* warrantyLabel() const { return warranty_; }
  QWidget* emptyState() const { return empty_; }
  QLabel* emptyText() const { return emptyText_; }
  QWidget* inspectionWarning() const { return inspection_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* valueRow(QVBoxLayout* layout, const QString& title, QLabel** titleLabel = nullptr, bool big = false);
  void rebuildLines();

  // Held by reference and used in painting and refreshing, so the model must outlive the panel.
  WorkshopModel& model_;
  shell::SoundManager& sound_;
  // Ids of the parts the present lines were built from, in display order.
  QStringList shownIds_;
  // The requested state at the last refresh, kept to notice a change.
  bool requestedShown_ = false;
  QLabel* count_ = nullptr;
  QWidget* empty_ = nullptr;
  QLabel* emptyText_ = nullptr;
  QScrollArea* linesArea_ = nullptr;
  QWidget* linesBox_ = nullptr;
  QList<OrderLine*> lines_;
  QLabel* components_ = nullptr;
  QLabel* totalTitle_ = nullptr;
  QLabel* total_ = nullptr;
  QLabel* time_ = nullptr;
  QLabel* warranty_ = nullptr;
  QWidget* inspection_ = nullptr;
  TextKey* submit_ = nullptr;
};

}  // namespace pelorin::workshop
