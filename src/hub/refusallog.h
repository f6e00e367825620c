#pragma once

#include <QHash>
#include <QString>

namespace pelorin::hub {

// Whether a refusal is the first of its kind on a connection: a hub that sends the same bad
// message again and again gets one log line per connection, not one per message. Kinds are the
// program's own texts (a reason), never peer text, so the table stays small.
class RefusalLog {
 public:
  bool first(const QString& kind, const QString& connection) {
    const auto it = logged_.constFind(kind);
    if (it != logged_.constEnd() && *it == connection) return false;
    logged_.insert(kind, connection);
    return true;
  }

 private:
  QHash<QString, QString> logged_;  // kind → the connection it was last logged for
};

}  // namespace pelorin::hub
