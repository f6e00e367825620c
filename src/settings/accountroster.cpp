/*
 * Passes roster requests to the account client and keeps a cancel handle in running_ for each one
 * until its result arrives.
 */
#include "settings/accountroster.h"

#include "account/accountclient.h"

namespace pelorin::settings {

AccountRoster::AccountRoster(account::AccountClient& client) : client_(client) {}

AccountRoster::~AccountRoster() {
  // The loop walks a copy, so the list it iterates cannot change while handles are cancelled.
  const auto running = running_;
  running_.clear();
  for (const auto& cancel : running) cancel->cancel();
}

void AccountRoster::fetch(const QString& token, const std::optional<account::OperatorProfile>& profile, Done done) {
  account::CancelHandle cancel = account::newCancelHandle();
  running_.append(cancel);
  // The client writes failures to the log itself.
  client_.fetchOperatorBrontales(token, cancel, profile,
                                 [this, cancel, done](account::AccountResult<QList<account::BrontalRecord>> result) {
                                   // The callback owns a copy of the handle, so it can test this
                                   // before it touches any member.
                                   if (cancel->isCancelled()) return;  // this source is gone
                                   running_.removeOne(cancel);
                                   if (result.ok())
                                     done(*result.value);
                                   else
                                     done(std::nullopt);
                                 });
}

}  // namespace pelorin::settings
