#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include "account/records.h"

namespace pelorin::settings {

// Where the update panel's standby gate gets the operator's robots from: the account service
// (AccountRoster) or a fake in tests.
class RosterSource {
 public:
  // The robots, or nothing when the fetch failed. May be called after the caller went away:
  // callers guard their callbacks.
  using Done = std::function<void(std::optional<QList<account::BrontalRecord>> robots)>;

  virtual ~RosterSource() = default;
  virtual void fetch(const QString& token, const std::optional<account::OperatorProfile>& profile, Done done) = 0;
};

}  // namespace pelorin::settings
