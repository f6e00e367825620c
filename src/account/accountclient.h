#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

#include "account/cancellation.h"
#include "account/records.h"

class QNetworkAccessManager;

namespace pelorin::core {
class Clock;
}
namespace pelorin::store {
class KeyValueStore;
}
namespace pelorin::host {
class HostServices;
}

namespace pelorin::account {

inline constexpr char kProfileCacheKey[] = "ostelmar.profile_cache.v2";
inline constexpr char kRosterCacheKey[] = "ostelmar.operator_brontales_cache.v2";

// A failed account call: an OstelmarApiError (message and status), a network failure (the
// client's error text), or a cancellation.
struct AccountError {
  enum class Kind { Api, Network, Cancelled };
  Kind kind = Kind::Api;
  QString message;
  int status = 0;

  QString name() const { return kind == Kind::Api ? QStringLiteral("OstelmarApiError") : QStringLiteral("Error"); }
  static AccountError api(QString message, int status) { return {Kind::Api, std::move(message), status}; }
  static AccountError network(QString message) { return {Kind::Network, std::move(message), 0}; }
  static AccountError cancelled() { return {Kind::Cancelled, QStringLiteral("Request cancelled"), 0}; }
};

// An OstelmarApiError with status 401 or 403.
bool isAuthorizationRejection(const AccountError& error);
bool isCancellation(const AccountError& error);

template <typename T>
struct AccountResult {
  std::optional<T> value;
  AccountError error;
  bool ok() const { return value.has_value(); }
};

// Normalisation of the service's many shapes into the two fixed records.
namespace normalise {
// The first of `keys` holding a non-empty text (trimmed) or a finite number (as decimal text).
std::optional<QString> firstText(const QJsonObject& obj, const QStringList& keys);
std::optional<bool> firstFlag(const QJsonObject& obj, const QStringList& keys);
// The user object of a profile body, searched to three levels of nesting.
std::optional<QJsonObject> findUserObject(const QJsonValue& body);
OperatorProfile profile(const QJsonObject& user);
// "online", "offline" or "maintenance".
QString availability(const QJsonObject& entry);
// Nothing when the entry has no id.
std::optional<BrontalRecord> brontal(const QJsonObject& entry);
QJsonObject toJson(const BrontalRecord& record);
}  // namespace normalise

// The client of the account service: the operator's profile and roster, and their caches
// bound to the token's subject.
class AccountClient : public QObject {
  Q_OBJECT
 public:
  struct Endpoints {
    QUrl accountApi;  // origin of the account API host
    QUrl signIn;      // origin of the sign-in host
    static Endpoints fromBuild();
  };

  // `host` is the host's services (nothing when the UI runs without a host).
  AccountClient(store::KeyValueStore& store, core::Clock& clock, host::HostServices* host,
                Endpoints endpoints = Endpoints::fromBuild(), QObject* parent = nullptr);
  ~AccountClient() override;

  void fetchOperatorProfile(const QString& token, const CancelHandle& cancel,
                            std::function<void(AccountResult<OperatorProfile>)> done);
  void fetchOperatorBrontales(const QString& token, const CancelHandle& cancel,
                              const std::optional<OperatorProfile>& profile,
                              std::function<void(AccountResult<QList<BrontalRecord>>)> done);

  std::optional<OperatorProfile> readProfileCache(const std::optional<QString>& token) const;
  void writeProfileCache(const OperatorProfile& profile, const std::optional<QString>& token);
  void clearProfileCache();
  QList<BrontalRecord> readRosterCache(const std::optional<QString>& token) const;
  void writeRosterCache(const QList<BrontalRecord>& robots, const std::optional<QString>& token);
  void clearRosterCache();

 private:
  struct Outcome {
    bool sent = false;  // a response arrived
    int status = 0;
    QJsonValue body;     // undefined when the body is not JSON
    AccountError error;  // when nothing arrived
  };
  using OutcomeCallback = std::function<void(const Outcome&)>;

  void getDirect(const QUrl& url, const QString& token, const CancelHandle& cancel, OutcomeCallback done);
  void getThroughHost(const QUrl& url, const QString& token, const CancelHandle& cancel, OutcomeCallback done);
  bool hostRequestsAvailable();
  void tryProfileEndpoint(int index, const QString& token, const CancelHandle& cancel,
                          std::shared_ptr<struct ProfileAttempt> attempt,
                          std::function<void(AccountResult<OperatorProfile>)> done);

  store::KeyValueStore& store_;
  core::Clock& clock_;
  QPointer<host::HostServices> host_;
  Endpoints endpoints_;
  QNetworkAccessManager* direct_ = nullptr;
  bool hostLookupDone_ = false;
  bool hostAvailable_ = false;
  bool hostWarned_ = false;
};

}  // namespace pelorin::account
