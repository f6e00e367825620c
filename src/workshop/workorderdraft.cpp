/*
 * Edits the selections of a draft. All three methods also return the status to Editing, so a
 * requested order has to be requested again after a change.
 */
#include "workshop/workorderdraft.h"

#include "workshop/partscatalogue.h"

namespace pelorin::workshop {

void WorkOrderDraft::selectPart(const CatalogPart& part) {
  if (selectedByCategory.value(part.categoryId) == part.id)
    selectedByCategory.remove(part.categoryId);
  else
    selectedByCategory.insert(part.categoryId, part.id);
  orderStatus = Status::Editing;
}

// Clearing a category without a selection still resets the status.
void WorkOrderDraft::clearCategory(const QString& id) {
  selectedByCategory.remove(id);
  orderStatus = Status::Editing;
}

void WorkOrderDraft::clearBuild() {
  selectedByCategory.clear();
  orderStatus = Status::Editing;
}

}  // namespace pelorin::workshop
