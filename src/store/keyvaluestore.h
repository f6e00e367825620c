#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <utility>

namespace pelorin::store {

// What a read found. `Failed` means the store could not be read (unavailable, damaged, an I/O
// error): a record may well be stored under the key, so a caller must not write defaults over it.
enum class ReadStatus { Found, Missing, Failed };

struct ReadResult {
  ReadStatus status = ReadStatus::Missing;
  QString value;  // the stored text when `Found`
};

// A record read from the store: the value the tolerant reader made of it, and what the read found.
template <typename T>
struct Loaded {
  T value;
  ReadStatus status = ReadStatus::Missing;

  bool readFailed() const { return status == ReadStatus::Failed; }
};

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

  // Like get(), but tells a missing key apart from a store that could not be read. Stores that
  // cannot fail on read keep this default.
  virtual ReadResult read(const QString& key) const {
    auto value = get(key);
    if (!value) return {};
    return {ReadStatus::Found, std::move(*value)};
  }

 signals:
  // Raised in every *other* handle on the same store after a write; `key` is null when the
  // whole store was cleared.
  void changed(const QString& key);
};

}  // namespace pelorin::store
