#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

#include "account/records.h"

namespace pelorin::account {

// What the root and the screens see of the operator's session.
class SessionApi : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~SessionApi() override = default;

  virtual QString authToken() const = 0;
  virtual bool isAuthenticated() const = 0;
  virtual std::optional<OperatorProfile> profile() const = 0;
  virtual QString operatorName() const = 0;
  virtual QString avatarUrl() const = 0;
  virtual QList<BrontalRecord> robots() const = 0;
  virtual bool robotsLoaded() const = 0;
  virtual void toggleAuthentication() = 0;
  // The root's first pass: subscribe to scheme URLs and start the profile and roster load.
  virtual void start() = 0;

 signals:
  // Any of the values above changed.
  void changed();
};

// A session with no token: no profile, an empty roster that counts as loaded.
class SignedOutSession final : public SessionApi {
  Q_OBJECT
 public:
  using SessionApi::SessionApi;
  QString authToken() const override { return {}; }
  bool isAuthenticated() const override { return false; }
  std::optional<OperatorProfile> profile() const override { return std::nullopt; }
  QString operatorName() const override { return {}; }
  QString avatarUrl() const override { return {}; }
  QList<BrontalRecord> robots() const override { return {}; }
  bool robotsLoaded() const override { return true; }
  void toggleAuthentication() override {}
  void start() override {}
};

}  // namespace pelorin::account
