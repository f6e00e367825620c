#pragma once

#include <QHash>
#include <QSet>
#include <QString>

namespace pelorin::host {

// Areas of the host services and the program's own commands.
namespace area {
inline constexpr char kApplication[] = "application";
inline constexpr char kEvents[] = "events";
inline constexpr char kLinks[] = "links";
inline constexpr char kHttp[] = "http";
inline constexpr char kProcess[] = "process";
inline constexpr char kOpener[] = "opener";
inline constexpr char kUpdater[] = "updater";
inline constexpr char kWindow[] = "window";
inline constexpr char kWebview[] = "webview";
inline constexpr char kCommand[] = "command";
}  // namespace area

// The text of every refused call; the area and operation follow it.
inline constexpr char kNotAllowedText[] = "not allowed by the permission set: ";

// One (area, operation) pair.
struct Permission {
  QString area;
  QString operation;
  bool operator==(const Permission&) const = default;
};
inline size_t qHash(const Permission& p, size_t seed = 0) {
  return ::qHash(p.area, seed) ^ (::qHash(p.operation, seed) * 31u);
}

// The operations granted to each window, as data. Anything not listed is refused.
class PermissionSet {
 public:
  void grant(const QString& window, const QString& area, const QString& operation);
  bool allows(const QString& window, const QString& area, const QString& operation) const;
  QSet<Permission> granted(const QString& window) const { return grants_.value(window); }

  // The program's permission set: the operations granted to the window labelled "main".
  static PermissionSet standard();

 private:
  QHash<QString, QSet<Permission>> grants_;
};

}  // namespace pelorin::host
