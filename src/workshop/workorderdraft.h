#pragma once

#include <QMap>
#include <QString>

namespace pelorin::workshop {

struct CatalogPart;

// The screen's draft: the category on show, at most one selected part per category, and whether
// the order was requested. Lives in memory only, for one opening of the screen.
struct WorkOrderDraft {
  enum class Status { Editing, Requested };

  QString categoryId = QStringLiteral("chassis");
  QMap<QString, QString> selectedByCategory;  // category id -> part id
  Status orderStatus = Status::Editing;

  void selectCategory(const QString& id) { categoryId = id; }
  void requestOrder() { orderStatus = Status::Requested; }
  // Takes the part as its category's selection, or drops it when it already is.
  void selectPart(const CatalogPart& part);
  void clearCategory(const QString& id);
  void clearBuild();

  bool operator==(const WorkOrderDraft&) const = default;
};

}  // namespace pelorin::workshop
