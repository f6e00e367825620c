#pragma once

#include <QTest>

#include <optional>

#include "host/services/hostservices.h"
#include "host/services/opener.h"

// An opener that never opens anything (the update tests open nothing).
class NoOpener final : public pelorin::host::Opener {
 public:
  bool open(const QUrl&) override { return false; }
};

// One call of the update service, waited for (20 s at most).
inline pelorin::host::HostReply callUpdater(pelorin::host::HostServices& host, const QString& op,
                                            const QVariantMap& args = {}, pelorin::host::HostChannel channel = {}) {
  std::optional<pelorin::host::HostReply> out;
  host.invoke(
      QStringLiteral("updater"), op, args, [&out](const pelorin::host::HostReply& r) { out = r; }, std::move(channel));
  if (!QTest::qWaitFor([&] { return out.has_value(); }, 20000))
    return pelorin::host::HostReply::failure(QStringLiteral("test: no answer"));
  return *out;
}
