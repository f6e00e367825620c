#pragma once

#include <QList>

#include "account/cancellation.h"
#include "settings/rostersource.h"

namespace pelorin::account {
class AccountClient;
}

namespace pelorin::settings {

// The roster from the account service (the same fetch the session uses, not its cache).
// Fetches still running when it goes away are cancelled.
class AccountRoster final : public RosterSource {
 public:
  explicit AccountRoster(account::AccountClient& client);
  ~AccountRoster() override;

  void fetch(const QString& token, const std::optional<account::OperatorProfile>& profile, Done done) override;

 private:
  account::AccountClient& client_;
  QList<account::CancelHandle> running_;
};

}  // namespace pelorin::settings
