/*
 * Looks a key up in memory; an absent one gives nullopt.
 */
#include "store/sessionstore.h"

namespace pelorin::store {

std::optional<QString> SessionStore::get(const QString& key) const {
  auto it = values_.constFind(key);
  if (it == values_.constEnd()) return std::nullopt;
  return *it;
}

}  // namespace pelorin::store
