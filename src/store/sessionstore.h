#pragma once

#include <QHash>

#include "store/keyvaluestore.h"

namespace pelorin::store {

// The same operations as LocalStore, held in memory for the life of the process.
class SessionStore final : public KeyValueStore {
  Q_OBJECT
 public:
  using KeyValueStore::KeyValueStore;

  std::optional<QString> get(const QString& key) const override;
  void set(const QString& key, const QString& value) override { values_.insert(key, value); }
  void remove(const QString& key) override { values_.remove(key); }
  void clear() override { values_.clear(); }

 private:
  QHash<QString, QString> values_;
};

}  // namespace pelorin::store
