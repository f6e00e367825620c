/*
 * Fetches an operator's profile and robot list over HTTP, reduces varying JSON shapes to fixed
 * records and caches both in a key-value store. Either request ends as an Outcome whose sent flag
 * tells whether an HTTP answer came; the caller then judges status and body. The profile goes by
 * the direct route and tries two endpoints in turn, while the robot list prefers the host's
 * request service and falls back to the direct route. Cached data is tied to the token's subject,
 * so a different subject reads nothing. A callback can run before the starting call returns, as
 * when the request is already cancelled.
 */
#include "account/accountclient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cmath>

#include "account/token.h"
#include "core/clock.h"
#include "core/logging.h"
#include "host/services/hostservices.h"
#include "host/services/httpfetch.h"
#include "pelorin/buildconfig.h"
#include "store/jsonread.h"
#include "store/keyvaluestore.h"

namespace pelorin::account {

namespace {

// One of these keys, whatever its value, is enough for findUserAt to take an object for the user.
const QStringList kUserKeys = {"id",    "user_id",    "supertokens_id", "name",    "username",
                               "email", "avatar_url", "avatarUrl",      "picture", "photo_url"};
// Order is priority: firstText returns the first key that holds usable text, so a dedicated image
// beats an avatar.
const QStringList kImageKeys = {"image_url",    "imageUrl",   "photo_url", "photoUrl", "thumbnail_url",
                                "thumbnailUrl", "avatar_url", "avatarUrl", "picture"};
const QStringList kListKeys = {"devices", "assets", "brontales"};

// Invalid JSON, an empty body included, becomes Undefined. That is neither object nor array, so
// callers reject it through the same checks that catch a wrong shape.
QJsonValue parseBody(const QByteArray& bytes) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError) return QJsonValue(QJsonValue::Undefined);
  return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
}

// Both routes send these same headers, so the server sees the same session whichever one carries
// the request.
QList<QPair<QString, QString>> requestHeaders(const QString& token) {
  return {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token},
          {QStringLiteral("rid"), QStringLiteral("session")},
          {QStringLiteral("st-auth-mode"), QStringLiteral("header")}};
}

// Replaces whatever path the origin has rather than appending to it; scheme, host and port stay.
QUrl endpoint(const QUrl& origin, const QString& path) {
  QUrl url = origin;
  url.setPath(path);
  return url;
}

}  // namespace

// A 401 or 403 counts just when it came as an Api error. Network failures and other statuses say
// nothing about whether the session still holds.
bool isAuthorizationRejection(const AccountError& error) {
  return error.kind == AccountError::Kind::Api && (error.status == 401 || error.status == 403);
}

bool isCancellation(const AccountError& error) {
  return error.kind == AccountError::Kind::Cancelled;
}

// ---------------------------------------------------------------------------------------------
namespace normalise {

// Returns the first key with usable text, trimmed. Blank strings, booleans, nulls, objects and
// absent keys are passed over, so a later alias can still supply the value.
std::optional<QString> firstText(const QJsonObject& obj, const QStringList& keys) {
  for (const QString& key : keys) {
    const QJsonValue v = obj.value(key);
    if (v.isString()) {
      const QString t = v.toString().trimmed();
      if (!t.isEmpty()) return t;
    } else if (const auto n = store::json::finiteNumber(v)) {
      // Whole numbers are written without exponent or fraction, so a JSON id of 42 becomes "42"
      // and can match an id that came as text. A fraction takes the shortest form that reads back
      // the same: 1.5 gives "1.5".
      if (std::floor(*n) == *n && std::fabs(*n) < 1e21) return QString::number(*n, 'f', 0);
      return QString::number(*n, 'g', QLocale::FloatingPointShortest);
    }
  }
  return std::nullopt;
}

// Accepts real JSON booleans alone; the text "true" or the number 1 is skipped and the next key is
// tried.
std::optional<bool> firstFlag(const QJsonObject& obj, const QStringList& keys) {
  for (const QString& key : keys) {
    const QJsonValue v = obj.value(key);
    if (v.isBool()) return v.toBool();
  }
  return std::nullopt;
}

namespace {
// Searches depth first and tests the object itself before its wrappers. For
// {"data":{"user":{"id":"7"}}} the body is level 0 and has no user key, data is level 1, and user
// at level 2 is returned.
std::optional<QJsonObject> findUserAt(const QJsonValue& value, int level) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject obj = value.toObject();
  for (const QString& key : kUserKeys)
    if (obj.contains(key)) return obj;
  // This check comes after the key test, so an object at level 3 can still be the user but nothing
  // below it is searched. It bounds the recursion on nested input.
  if (level >= 3) return std::nullopt;
  for (const char* member : {"user", "profile", "data", "result"}) {
    if (auto found = findUserAt(obj.value(QLatin1String(member)), level + 1)) return found;
  }
  return std::nullopt;
}
}  // namespace

std::optional<QJsonObject> findUserObject(const QJsonValue& body) {
  return findUserAt(body, 0);
}

// Keeps every field the server sent and overwrites the standard keys with normalised text. Values
// are read from the untouched input, so one replacement cannot influence the next. A key with no
// usable alias is left as it was.
OperatorProfile profile(const QJsonObject& user) {
  QJsonObject fields = user;
  const auto set = [&](const char* field, const QStringList& keys) {
    if (const auto t = firstText(user, keys)) fields.insert(QLatin1String(field), *t);
  };
  set("id", {"id", "supertokens_id"});
  set("supertokens_id", {"supertokens_id"});
  set("user_id", {"user_id", "userId"});
  set("name", {"name", "display_name", "displayName"});
  set("username", {"username", "handle"});
  set("email", {"email"});
  set("avatar_url", {"avatar_url", "avatarUrl", "picture", "photo_url"});
  return OperatorProfile{fields};
}

// A boolean flag outranks any status text. Without a flag, the first status key with text is
// searched for the words below, and an entry with neither counts as online.
QString availability(const QJsonObject& entry) {
  if (const auto flag = firstFlag(entry, {"online", "is_online", "isOnline", "connected"}))
    return *flag ? QStringLiteral("online") : QStringLiteral("offline");
  const auto status = firstText(entry, {"availability", "operational_status", "operationalStatus", "connection_status",
                                        "connectionStatus", "status", "state"});
  if (!status) return QStringLiteral("online");
  const QString s = status->toLower();
  // Maintenance words are tested before offline words, so "offline for repair" gives maintenance.
  // Matching is by substring on lower-case text.
  for (const char* word : {"maintenance", "service", "repair", "diagnostic"})
    if (s.contains(QLatin1String(word))) return QStringLiteral("maintenance");
  for (const char* word : {"offline", "inactive", "disconnected", "disabled", "unavailable"})
    if (s.contains(QLatin1String(word))) return QStringLiteral("offline");
  // Text with none of the listed words also means online, so a new server status is shown as
  // online until its word is added above.
  return QStringLiteral("online");
}

// Builds a record from a server entry or from one that toJson wrote. An id is the one requirement;
// without it nothing is returned and the callers drop the entry.
std::optional<BrontalRecord> brontal(const QJsonObject& entry) {
  const auto id = firstText(entry, {"brontal_id", "brontalId", "id", "asset_id", "assetId"});
  if (!id) return std::nullopt;
  BrontalRecord r;
  r.id = *id;
  // The name falls back to the id and is put in upper case, while the id keeps its spelling: id
  // "brt-7" without a name gives the name "BRT-7".
  r.name = firstText(entry, {"name", "display_name", "displayName", "designation"}).value_or(*id).toUpper();
  r.unitClass = firstText(entry, {"unit_class", "unitClass", "class", "model", "type"})
                    .value_or(QStringLiteral("FIELD BRONTAL"))
                    .toUpper();
  r.availability = availability(entry);
  r.accessBasis = QStringLiteral("operator");
  r.accessDetail =
      firstText(entry, {"access_detail", "accessDetail"}).value_or(QStringLiteral("CITY OPERATOR VERIFIED")).toUpper();
  auto image = firstText(entry, kImageKeys);
  // The entry's own picture wins. Otherwise a nested asset object is searched, and the nested
  // brontal object is considered just when asset is not an object.
  if (!image) {
    const QJsonValue asset = entry.value(QStringLiteral("asset"));
    if (asset.isObject())
      image = firstText(asset.toObject(), kImageKeys);
    else if (entry.value(QStringLiteral("brontal")).isObject())
      image = firstText(entry.value(QStringLiteral("brontal")).toObject(), kImageKeys);
  }
  r.imageUrl = image.value_or(QString());
  // The expiry stays as the server's text; it is neither parsed nor compared with the clock here.
  r.expiresAt = firstText(entry, {"expires_at", "expiresAt", "access_expires_at", "accessExpiresAt",
                                  "rental_expires_at", "rentalExpiresAt"});
  return r;
}

// The keys written here must stay among the aliases that brontal() reads, because the cached
// roster is loaded through it. An empty picture or missing expiry is left out, which reads back as
// the same state.
QJsonObject toJson(const BrontalRecord& r) {
  QJsonObject o{{"id", r.id},
                {"name", r.name},
                {"unitClass", r.unitClass},
                {"availability", r.availability},
                {"accessBasis", r.accessBasis},
                {"accessDetail", r.accessDetail}};
  if (!r.imageUrl.isEmpty()) o.insert(QStringLiteral("imageUrl"), r.imageUrl);
  if (r.expiresAt) o.insert(QStringLiteral("expiresAt"), *r.expiresAt);
  return o;
}

}  // namespace normalise

// ---------------------------------------------------------------------------------------------

AccountClient::Endpoints AccountClient::Endpoints::fromBuild() {
  return {QUrl(QString::fromLatin1(build::kAccountApiUrl)), QUrl(QString::fromLatin1(build::kSignInUrl))};
}

AccountClient::AccountClient(store::KeyValueStore& store, core::Clock& clock, host::HostServices* host,
                             Endpoints endpoints, QObject* parent)
    : QObject(parent),
      store_(store),
      clock_(clock),
      host_(host),
      endpoints_(std::move(endpoints)),
      direct_(new QNetworkAccessManager(this)) {
  // With no cookie jar the manager has nowhere to keep cookies, so one reply cannot affect a later
  // request.
  direct_->setCookieJar(nullptr);
}

AccountClient::~AccountClient() = default;

// Sends a GET by the client's own network manager. A request cancelled beforehand is answered at
// once, inside this call, and nothing is sent.
void AccountClient::getDirect(const QUrl& url, const QString& token, const CancelHandle& cancel, OutcomeCallback done) {
  if (cancel && cancel->isCancelled()) {
    Outcome o;
    o.error = AccountError::cancelled();
    done(o);
    return;
  }
  QNetworkRequest request(url);
  for (const auto& [name, value] : requestHeaders(token)) request.setRawHeader(name.toLatin1(), value.toUtf8());
  // No cookies or stored credentials, no cache.
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  QNetworkReply* reply = direct_->get(request);
  QMetaObject::Connection cancelConnection;
  if (cancel) {
    QPointer<QNetworkReply> guard(reply);
    // Aborting makes the reply emit finished, so a cancelled request ends in the same handler as
    // any other. The reply as context drops the connection when it is destroyed.
    cancelConnection = connect(cancel.get(), &Cancellation::cancelled, reply, [guard] {
      if (guard) guard->abort();
    });
  }
  // With this as context, the handler is disconnected when the client is destroyed, and done is
  // then not called.
  connect(reply, &QNetworkReply::finished, this, [reply, cancel, done = std::move(done)] {
    // The reply is still emitting its signal here, so it must be deleted later from the event loop
    // and not directly.
    reply->deleteLater();
    Outcome o;
    // Cancellation is checked before the result, so a response that arrived in the meantime is
    // still reported as cancelled.
    if (cancel && cancel->isCancelled()) {
      o.error = AccountError::cancelled();
      done(o);
      return;
    }
    // No status code means no HTTP response arrived, which is a network error. A 404 or 500 has a
    // code and is passed on as sent, for the caller to judge.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
      o.error = AccountError::network(reply->errorString());
      done(o);
      return;
    }
    o.sent = true;
    o.status = status.toInt();
    o.body = parseBody(reply->readAll());
    done(o);
  });
}

// Tells whether the host's service can be used. Success is remembered and not checked again, while
// failure is looked up anew on each call, so the host route can come into use later. The warning
// is logged once per client.
bool AccountClient::hostRequestsAvailable() {
  if (!host_) return false;
  if (!hostLookupDone_) {
    hostAvailable_ =
        host_->permissions().allows(host_->windowLabel(), QStringLiteral("http"), QStringLiteral("create")) &&
        host_->http() != nullptr;
    hostLookupDone_ = hostAvailable_;  // a failed lookup is tried again next time
    if (!hostAvailable_ && !hostWarned_) {
      hostWarned_ = true;
      qCWarning(lcAccount) << "The host's HTTP request service is unavailable; using the direct route.";
    }
  }
  return hostAvailable_;
}

// Same contract as getDirect, with the host's service as carrier. Without that service the call is
// handed over whole, including the cancellation check.
void AccountClient::getThroughHost(const QUrl& url, const QString& token, const CancelHandle& cancel,
                                   OutcomeCallback done) {
  if (!hostRequestsAvailable()) {
    getDirect(url, token, cancel, std::move(done));
    return;
  }
  if (cancel && cancel->isCancelled()) {
    Outcome o;
    o.error = AccountError::cancelled();
    done(o);
    return;
  }
  host::FetchRequest request;
  request.url = url;
  request.headers = requestHeaders(token);
  request.omitCredentials = true;
  auto* fetch = new host::HttpFetch(host_, request, this);
  if (cancel) connect(cancel.get(), &Cancellation::cancelled, fetch, &host::HttpFetch::abort);
  // The common exit for every result of the fetch. It releases the fetch and, if the request was
  // cancelled meanwhile, discards whatever arrived and reports a cancellation.
  auto finish = [fetch, cancel, done](Outcome o) {
    fetch->deleteLater();
    if (cancel && cancel->isCancelled()) {
      o = Outcome{};
      o.error = AccountError::cancelled();
    }
    done(o);
  };
  // The result comes in two stages: the head with the status first, then the body if there is one.
  fetch->send([fetch, finish](const host::HttpFetch::Result& head) {
    if (!head.ok) {
      Outcome o;
      o.error = AccountError::network(head.error);
      finish(o);
      return;
    }
    const int status = head.response.status;
    // A response without a body still counts as sent, so the caller can act on its status. The
    // Undefined body then fails the shape checks as invalid JSON would.
    if (!head.response.hasBody) {
      Outcome o;
      o.sent = true;
      o.status = status;
      o.body = QJsonValue(QJsonValue::Undefined);
      finish(o);
      return;
    }
    fetch->readAll([status, finish](bool ok, const QByteArray& body, const QString& error) {
      Outcome o;
      if (!ok) {
        o.error = AccountError::network(error);
      } else {
        o.sent = true;
        o.status = status;
        o.body = parseBody(body);
      }
      finish(o);
    });
  });
}

// Carries what went wrong from one endpoint to the next. It is shared because the callbacks run
// after the function that started them has returned.
struct ProfileAttempt {
  bool refused = false;
  std::optional<AccountError> lastError;
};

void AccountClient::fetchOperatorProfile(const QString& token, const CancelHandle& cancel,
                                         std::function<void(AccountResult<OperatorProfile>)> done) {
  tryProfileEndpoint(0, token, cancel, std::make_shared<ProfileAttempt>(), std::move(done));
}

// Tries one endpoint and, on failure, calls itself with the next index. The first reply containing
// a user ends the chain; index 2 means both have failed.
void AccountClient::tryProfileEndpoint(int index, const QString& token, const CancelHandle& cancel,
                                       std::shared_ptr<ProfileAttempt> attempt,
                                       std::function<void(AccountResult<OperatorProfile>)> done) {
  if (index >= 2) {
    AccountResult<OperatorProfile> result;
    // A refusal by either endpoint decides the result, even if the other failed differently. A 403
    // from the first and a network error from the second give 401, which isAuthorizationRejection
    // recognises.
    if (attempt->refused)
      result.error = AccountError::api(QStringLiteral("Ostelmar session is no longer authorised."), 401);
    else
      result.error =
          attempt->lastError.value_or(AccountError::api(QStringLiteral("Unable to load the Ostelmar profile."), 502));
    done(result);
    return;
  }
  const QUrl url = index == 0 ? endpoint(endpoints_.accountApi, QStringLiteral("/v1/auth/profile"))
                              : endpoint(endpoints_.signIn, QStringLiteral("/api/user/profile"));
  QPointer<AccountClient> self(this);
  getDirect(url, token, cancel, [self, index, token, cancel, attempt, done](const Outcome& o) {
    // If the client is gone there is nothing to continue with, and done is not called.
    if (!self) return;
    if (!o.sent) {
      // A cancellation ends the chain at once; other network errors are noted and the next
      // endpoint is tried.
      if (isCancellation(o.error) || (cancel && cancel->isCancelled())) {
        done(AccountResult<OperatorProfile>{std::nullopt, AccountError::cancelled()});
        return;
      }
      attempt->lastError = o.error;
    } else if (o.status == 401 || o.status == 403) {
      attempt->refused = true;
      attempt->lastError = AccountError::api(QStringLiteral("Ostelmar session is no longer authorised."), o.status);
    } else if (o.status < 200 || o.status > 299) {
      attempt->lastError =
          AccountError::api(QStringLiteral("Profile request failed with HTTP %1.").arg(o.status), o.status);
    } else if (const auto user = normalise::findUserObject(o.body)) {
      done(AccountResult<OperatorProfile>{normalise::profile(*user), {}});
      return;
    } else {
      // A successful status without a user counts as a failure too, so the next endpoint still
      // gets its turn.
      attempt->lastError = AccountError::api(QStringLiteral("Profile response did not contain a user."), 502);
    }
    self->tryProfileEndpoint(index + 1, token, cancel, attempt, done);
  });
}

// Collects the operator's ids and user names from the token and the profile, requests the device
// list and keeps the robots that belong to that identity. The profile is optional; the token alone
// can be enough.
void AccountClient::fetchOperatorBrontales(const QString& token, const CancelHandle& cancel,
                                           const std::optional<OperatorProfile>& profile,
                                           std::function<void(AccountResult<QList<BrontalRecord>>)> done) {
  using Result = AccountResult<QList<BrontalRecord>>;
  // The operator's identity: ids and user names.
  QStringList ids, names;
  if (const auto sub = tokenSubject(token)) ids << *sub;
  if (profile) {
    if (const auto id = normalise::firstText(profile->fields, {"supertokens_id", "id", "user_id", "userId"}))
      ids << *id;
  }
  // User names are lower-cased here and again when an entry is compared, so their case does not
  // matter. Ids are compared exactly.
  const auto payload = decodeTokenPayload(token);
  if (payload && payload->value(QStringLiteral("username")).isString())
    names << payload->value(QStringLiteral("username")).toString().toLower();
  if (profile && profile->fields.value(QStringLiteral("username")).isString())
    names << profile->fields.value(QStringLiteral("username")).toString().toLower();
  // An empty QString equals a null one, so this drops blank values, which could otherwise pass for
  // an identity.
  ids.removeAll(QString());
  names.removeAll(QString());
  // With no identity there is nothing to match entries against, so the call fails as unauthorised
  // before any request is sent.
  if (ids.isEmpty() && names.isEmpty()) {
    done(
        Result{std::nullopt, AccountError::api(QStringLiteral("The Ostelmar profile has no Operator identity."), 401)});
    return;
  }

  getThroughHost(
      endpoint(endpoints_.accountApi, QStringLiteral("/v1/me/devices")), token, cancel,
      [ids, names, cancel, done](const Outcome& o) {
        if (!o.sent) {
          done(Result{std::nullopt, (cancel && cancel->isCancelled()) ? AccountError::cancelled() : o.error});
          return;
        }
        if (o.status == 401 || o.status == 403) {
          done(Result{std::nullopt,
                      AccountError::api(QStringLiteral("Ostelmar Core Engine rejected the session."), o.status)});
          return;
        }
        if (o.status < 200 || o.status > 299) {
          done(Result{std::nullopt,
                      AccountError::api(
                          QStringLiteral("Ostelmar Core Engine devices request failed with HTTP %1.").arg(o.status),
                          o.status)});
          return;
        }
        // Accepts a bare array, an object with the array under a list key, or the same one level
        // down in data, as in {"data":{"devices":[]}}. An empty array is a valid list and gives an
        // empty roster; a missing one is an error.
        std::optional<QJsonArray> list;
        if (o.body.isArray()) {
          list = o.body.toArray();
        } else if (o.body.isObject()) {
          const QJsonObject body = o.body.toObject();
          for (const QString& key : kListKeys) {
            if (body.value(key).isArray()) {
              list = body.value(key).toArray();
              break;
            }
          }
          if (!list && body.value(QStringLiteral("data")).isObject()) {
            const QJsonObject data = body.value(QStringLiteral("data")).toObject();
            for (const QString& key : kListKeys) {
              if (data.value(key).isArray()) {
                list = data.value(key).toArray();
                break;
              }
            }
          }
        }
        if (!list) {
          done(
              Result{std::nullopt,
                     AccountError::api(QStringLiteral("Ostelmar Core Engine returned an invalid devices list."), 502)});
          return;
        }
        QList<BrontalRecord> robots;
        for (const QJsonValue& value : *list) {
          if (!value.isObject()) continue;
          const QJsonObject entry = value.toObject();
          const QJsonValue kind = entry.value(QStringLiteral("kind"));
          // Entries of another kind are skipped. One without a textual kind is kept, as the server
          // may omit it.
          if (kind.isString() && kind.toString().toLower() != QLatin1String("brontal")) continue;
          const auto operatorId = normalise::firstText(entry, {"operator_id", "operatorId"});
          std::optional<QString> operatorName;
          if (entry.value(QStringLiteral("operator")).isObject())
            operatorName =
                normalise::firstText(entry.value(QStringLiteral("operator")).toObject(), {"username", "name"});
          else
            operatorName = normalise::firstText(entry, {"operator_username", "operatorUsername"});
          const bool namesOperator = operatorId || operatorName;
          // An entry that names no operator is accepted. Otherwise a matching id or name is
          // enough: with names holding "anna", an entry for "Anna" is kept even if its operator id
          // is unknown.
          const bool assigned = !namesOperator || (operatorId && ids.contains(*operatorId)) ||
                                (operatorName && names.contains(operatorName->toLower()));
          if (!assigned) continue;
          if (auto record = normalise::brontal(entry)) robots << *record;
        }
        done(Result{robots, {}});
      });
}

// ---------------------------------------------------------------------------------------------

std::optional<OperatorProfile> AccountClient::readProfileCache(const std::optional<QString>& token) const {
  // The cache is read for the token's subject, so a token without one yields no profile.
  const auto subject = tokenSubject(token);
  if (!subject) return std::nullopt;
  const auto cache = store::json::parseObject(store_.get(QString::fromLatin1(kProfileCacheKey)));
  // The time stamp must be present as a number, but its age is not judged here.
  if (!cache || !cache->value(QStringLiteral("profile")).isObject() ||
      !cache->value(QStringLiteral("cachedAt")).isDouble())
    return std::nullopt;
  const QJsonValue cachedSubject = cache->value(QStringLiteral("subject"));
  if (!cachedSubject.isString() || cachedSubject.toString() != *subject) return std::nullopt;
  return OperatorProfile{cache->value(QStringLiteral("profile")).toObject()};
}

// Stores the profile under the token's subject. Without a subject nothing is written and an
// existing entry stays.
void AccountClient::writeProfileCache(const OperatorProfile& profile, const std::optional<QString>& token) {
  const auto subject = tokenSubject(token);
  if (!subject) return;
  QJsonObject kept;
  // Just these fields reach the store, and just as non-empty strings. The email, for example, is
  // left out, so a cached profile holds less than a fetched one.
  for (const char* key : {"id", "user_id", "supertokens_id", "username", "name", "avatar_url"}) {
    const QJsonValue v = profile.fields.value(QLatin1String(key));
    if (v.isString() && !v.toString().isEmpty()) kept.insert(QLatin1String(key), v);
  }
  const QJsonObject cache{{"subject", *subject}, {"cachedAt", static_cast<double>(clock_.nowMs())}, {"profile", kept}};
  store_.set(QString::fromLatin1(kProfileCacheKey),
             QString::fromUtf8(QJsonDocument(cache).toJson(QJsonDocument::Compact)));
}

void AccountClient::clearProfileCache() {
  store_.remove(QString::fromLatin1(kProfileCacheKey));
}

// An empty list can mean no cache, a different subject, malformed data or a roster that was empty
// when saved; the caller cannot tell these apart.
QList<BrontalRecord> AccountClient::readRosterCache(const std::optional<QString>& token) const {
  const auto subject = tokenSubject(token);
  if (!subject) return {};
  const auto cache = store::json::parseObject(store_.get(QString::fromLatin1(kRosterCacheKey)));
  if (!cache || !cache->value(QStringLiteral("cachedAt")).isDouble() ||
      !cache->value(QStringLiteral("robots")).isArray())
    return {};
  const QJsonValue cachedSubject = cache->value(QStringLiteral("subject"));
  if (!cachedSubject.isString() || cachedSubject.toString() != *subject) return {};
  QList<BrontalRecord> robots;
  for (const QJsonValue& v : cache->value(QStringLiteral("robots")).toArray()) {
    if (!v.isObject()) continue;
    // Cached entries pass through the same normalisation as server entries, so defaults apply
    // again and one without an id is dropped.
    if (auto r = normalise::brontal(v.toObject())) robots << *r;
  }
  return robots;
}

// Replaces the whole stored roster, so an empty list is saved as such. As with the profile, a
// token without a subject writes nothing.
void AccountClient::writeRosterCache(const QList<BrontalRecord>& robots, const std::optional<QString>& token) {
  const auto subject = tokenSubject(token);
  if (!subject) return;
  QJsonArray list;
  for (const auto& r : robots) list.append(normalise::toJson(r));
  const QJsonObject cache{{"subject", *subject}, {"cachedAt", static_cast<double>(clock_.nowMs())}, {"robots", list}};
  store_.set(QString::fromLatin1(kRosterCacheKey),
             QString::fromUtf8(QJsonDocument(cache).toJson(QJsonDocument::Compact)));
}

void AccountClient::clearRosterCache() {
  store_.remove(QString::fromLatin1(kRosterCacheKey));
}

}  // namespace pelorin::account
