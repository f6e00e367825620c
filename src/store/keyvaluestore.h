#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace pelorin::store {

// String keys to string values. Every access that fails is ignored: a read gives nothing,
// a write is skipped. Writers replace the whole value.
class KeyValueStore : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~KeyValueStore() override = default;

  virtual std::optional<QString> get(const QString& key) const = 0;
  virtual void set(const QString& key, const QString& value) = 0;
  virtual void remove(const QString& key) = 0;
  virtual void clear() = 0;

 signals:
  // Raised in every *other* handle on the same store after a write; `key` is null when the
  // whole store was cleared.
  void changed(const QString& key);
};

}  // namespace pelorin::store
