#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

#include "account/accountclient.h"
#include "account/sessionapi.h"

namespace pelorin::core {
class Clock;
class Timer;
}  // namespace pelorin::core
namespace pelorin::store {
class KeyValueStore;
}
namespace pelorin::host {
class HostServices;
}

namespace pelorin::account {

inline constexpr char kAuthTokenKey[] = "ostelmar.auth_token";
inline constexpr char kLogoutMarkerKey[] = "ostelmar.last_explicit_logout_at";
inline constexpr char kSignInCallback[] = "ostelmar-quellor://auth";

// The operator's sign-in token and everything that follows from it: the signed-in test, the
// sign-in round trip through the system browser and the scheme callback, sign-out, and the
// profile and roster loads.
class OperatorSession final : public SessionApi {
  Q_OBJECT
 public:
  struct Setup {
    store::KeyValueStore* localStore = nullptr;
    store::KeyValueStore* sessionStore = nullptr;
    AccountClient* client = nullptr;
    host::HostServices* host = nullptr;  // nothing when the UI runs without a host
    core::Clock* clock = nullptr;
    QUrl signInPage;  // the root of the sign-in host
    // How the page opens an address by itself (without the host, or when the host fails).
    std::function<bool(const QUrl&)> openWindow;
  };

  explicit OperatorSession(Setup setup, QObject* parent = nullptr);
  ~OperatorSession() override;

  QString authToken() const override { return token_.value_or(QString()); }
  bool isAuthenticated() const override;
  std::optional<OperatorProfile> profile() const override { return profile_; }
  QString operatorName() const override;
  QString avatarUrl() const override;
  QList<BrontalRecord> robots() const override { return robots_; }
  bool robotsLoaded() const override { return robotsLoaded_; }
  bool robotsLoading() const { return !robotsLoaded_; }
  void toggleAuthentication() override;
  void start() override;

  QUrl buildSignInUrl() const;
  static std::optional<QString> extractSchemeToken(const QString& url);
  void acceptCallbackToken(const QString& text);
  void signOut();

  bool signInPending() const { return signInPending_; }
  int loadGeneration() const { return generation_; }

 private:
  void startSchemeListener();
  void handleSchemeUrls(const QVariant& urls);
  void signIn();
  void load();
  void cancelRunningLoad();
  void armExpiry();
  std::optional<QJsonObject> payload() const;

  Setup s_;
  std::optional<QString> token_;
  std::optional<OperatorProfile> profile_;
  QList<BrontalRecord> robots_;
  bool robotsLoaded_ = true;
  int generation_ = 0;
  CancelHandle cancel_;
  qint64 logoutMarker_ = 0;
  bool signInPending_ = false;
  std::unique_ptr<core::Timer> pendingTimer_;
  std::unique_ptr<core::Timer> expiryTimer_;
  qint64 listenerId_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool started_ = false;
};

}  // namespace pelorin::account
