/*
 * Keeps one sign-in token and derives the session from it: signed-in state, operator name and
 * avatar, profile and roster. The constructor restores the token and cached data without any
 * request; start() then subscribes to scheme URLs when there is a host, and runs the first load. A
 * callback token passes the checks in acceptCallbackToken(), replaces the stored one and starts a
 * new load, which fetches the profile and then the roster. Adoption, sign-out and each new load
 * make earlier loads stale through a cancel handle and a generation number, so late replies are
 * dropped. Callbacks that may outlive the session hold a shared alive flag and test it before
 * touching members.
 */
#include "account/operatorsession.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrlQuery>

#include <cmath>

#include "account/token.h"
#include "core/clock.h"
#include "core/logging.h"
#include "host/services/hostapi.h"
#include "host/services/hostservices.h"
#include "store/jsonread.h"
#include "store/keyvaluestore.h"

namespace pelorin::account {

namespace {

constexpr int kSignInLockMs = 3000;
constexpr qint64 kExpiryGraceMs = 20;
// The largest 32-bit int, since the timer is started with an int; about 24.8 days in milliseconds.
constexpr qint64 kMaxTimerMs = 2147483647;

// An absent payload and a claim that is not a finite number both give nothing, so callers handle
// the two cases alike.
std::optional<double> numberClaim(const std::optional<QJsonObject>& payload, const char* claim) {
  if (!payload) return std::nullopt;
  return store::json::finiteNumber(payload->value(QLatin1String(claim)));
}

std::optional<QString> textClaim(const std::optional<QJsonObject>& payload, const char* claim) {
  if (!payload) return std::nullopt;
  return store::json::nonEmptyText(payload->value(QLatin1String(claim)));
}

}  // namespace

OperatorSession::OperatorSession(Setup setup, QObject* parent) : SessionApi(parent), s_(std::move(setup)) {
  pendingTimer_ = s_.clock->createTimer();
  expiryTimer_ = s_.clock->createTimer();
  // There is no page address to carry a token in this program: the token is the stored one.
  if (const auto stored = s_.localStore->get(QString::fromLatin1(kAuthTokenKey)); stored && !stored->isEmpty())
    token_ = *stored;
  // Cached data is shown until the first load answers. With a token the roster counts as not
  // loaded even if the cache had entries; without one there is nothing to wait for.
  profile_ = s_.client->readProfileCache(token_);
  robots_ = s_.client->readRosterCache(token_);
  robotsLoaded_ = !token_.has_value();
  if (const auto marker = s_.sessionStore->get(QString::fromLatin1(kLogoutMarkerKey))) {
    bool ok = false;
    const double value = marker->trimmed().toDouble(&ok);
    // Zero means no logout to compare against, and text that is not a finite number is treated the
    // same way. "12.7" becomes 12.
    logoutMarker_ = ok && std::isfinite(value) ? static_cast<qint64>(std::floor(value)) : 0;
  }
}

OperatorSession::~OperatorSession() {
  *alive_ = false;
  cancelRunningLoad();
  // The host outlives the session (the composition root's order).
  if (listenerId_ != 0) host::HostApi(s_.host).unlisten(listenerId_);
}

std::optional<QJsonObject> OperatorSession::payload() const {
  if (!token_) return std::nullopt;
  return decodeTokenPayload(*token_);
}

// Needs a subject in the token. A token without exp does not expire; otherwise exp, in seconds,
// must lie strictly after the clock's milliseconds, so at the exact moment of expiry the answer is
// already false.
bool OperatorSession::isAuthenticated() const {
  if (!tokenSubject(token_)) return false;
  const auto exp = numberClaim(payload(), "exp");
  return !exp || *exp * 1000.0 > static_cast<double>(s_.clock->nowMs());
}

// The loaded or cached profile wins over the token's own claim. The result is upper case, and
// empty when neither source has a name.
QString OperatorSession::operatorName() const {
  std::optional<QString> name;
  if (profile_) name = store::json::nonEmptyText(profile_->fields.value(QStringLiteral("name")));
  if (!name) name = textClaim(payload(), "name");
  return name ? name->toUpper() : QString();
}

QString OperatorSession::avatarUrl() const {
  std::optional<QString> url;
  if (profile_) url = store::json::nonEmptyText(profile_->fields.value(QStringLiteral("avatar_url")));
  if (!url) url = textClaim(payload(), "avatar_url");
  if (!url) url = textClaim(payload(), "picture");
  return url.value_or(QString());
}

void OperatorSession::start() {
  if (started_) return;
  started_ = true;
  // The load does not wait for the subscription. A callback token that arrives later starts its
  // own load, which replaces this one.
  if (s_.host) startSchemeListener();
  load();
}

// ---------------------------------------------------------------------------------------------
// Scheme URLs

void OperatorSession::startSchemeListener() {
  auto alive = alive_;
  const host::HostApi api(s_.host);
  // Subscribes first and asks for the current URLs only once that has succeeded, so a URL arriving
  // between the two steps is not lost. The host handle is captured by value because the reply may
  // come after the session is destroyed, when s_ can no longer be read.
  api.listen(
      QString::fromLatin1(host::kNewUrlEvent),
      [this, alive](const QVariant& message) {
        if (*alive) handleSchemeUrls(message);
      },
      [this, alive, api](const host::HostReply& reply) {
        if (!*alive) {
          // Torn down while subscribing: cancel the subscription at once.
          if (reply.ok) api.unlisten(reply.value.toLongLong());
          return;
        }
        if (!reply.ok) {
          qCWarning(lcAccount).noquote() << "The scheme listener could not be initialised:" << reply.error;
          return;
        }
        listenerId_ = reply.value.toLongLong();
        api.currentUrls([this, alive](const host::HostReply& current) {
          if (!*alive) return;
          if (!current.ok) {
            qCWarning(lcAccount).noquote() << "The scheme listener could not be initialised:" << current.error;
            return;
          }
          handleSchemeUrls(current.value);
        });
      });
}

void OperatorSession::handleSchemeUrls(const QVariant& urls) {
  for (const QString& url : urls.toStringList()) {
    if (const auto token = extractSchemeToken(url)) acceptCallbackToken(*token);
  }
}

// Gives the token from the first scheme URL found anywhere in the text. A URL that parses strictly
// is settled by its query alone, so a missing token there ends the search; the pattern below
// serves text that strict parsing refuses. The result may be empty, which acceptCallbackToken()
// discards.
std::optional<QString> OperatorSession::extractSchemeToken(const QString& text) {
  const int at = text.indexOf(QStringLiteral("ostelmar-quellor://"));
  if (at < 0) return std::nullopt;
  const QString rest = text.mid(at).trimmed();
  const QUrl url(rest, QUrl::StrictMode);
  if (url.isValid()) {
    const QUrlQuery query(url);
    if (!query.hasQueryItem(QStringLiteral("token"))) return std::nullopt;
    return query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
  }
  static const QRegularExpression pattern(QStringLiteral("[?&]token=([^&#\\s]+)"));
  const auto match = pattern.match(rest);
  if (!match.hasMatch()) return std::nullopt;
  const QString raw = match.captured(1);
  // Percent-decoding fails on a broken escape: the run is then taken as it stands.
  static const QRegularExpression brokenEscape(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
  // "a%2Bb" decodes to "a+b", while "a%2Gb" has a broken escape and is returned unchanged. Bytes
  // that decode to invalid UTF-8 also give back the raw run.
  if (brokenEscape.match(raw).hasMatch()) return raw;
  const QByteArray decoded = QByteArray::fromPercentEncoding(raw.toUtf8());
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString text8 = utf8(decoded);
  if (utf8.hasError()) return raw;
  return text8;
}

// Takes a token through its checks in order: readable with a subject, not expired, not older than
// the last sign-out, not older than the token held. Nothing is changed until all of them pass.
void OperatorSession::acceptCallbackToken(const QString& input) {
  const QString token = input.trimmed();
  if (token.isEmpty()) return;
  const auto next = decodeTokenPayload(token);
  const auto nextSubject = tokenSubject(token);
  if (!next || !nextSubject) {
    qCWarning(lcAccount) << "Ignored an invalid Ostelmar authentication callback.";
    return;
  }
  const auto exp = numberClaim(next, "exp");
  if (exp && *exp * 1000.0 <= static_cast<double>(s_.clock->nowMs())) {
    qCWarning(lcAccount) << "Ignored an expired Ostelmar authentication callback.";
    return;
  }
  const auto iat = numberClaim(next, "iat");
  // The marker is in whole seconds, so iat is floored before comparing. After a sign-out at 1000.9
  // s the marker is 1000: a token issued at 1000.2 passes, one issued at 999.8 does not. Once a
  // marker is set, a token without iat is refused because its age is unknown.
  if (logoutMarker_ > 0 && (!iat || std::floor(*iat) < static_cast<double>(logoutMarker_))) {
    qCWarning(lcAccount) << "Ignored an authentication callback issued before the explicit logout.";
    return;
  }
  const auto current = payload();
  // With a held token of iat 100 and exp 200, a new one with iat 90 or with no iat is ignored, as
  // is iat 100 with exp 150. Equal iat and exp are adopted again. A held token without iat sets no
  // such bar.
  if (const auto currentIat = numberClaim(current, "iat")) {
    if (!iat || *iat < *currentIat) return;
    const auto currentExp = numberClaim(current, "exp");
    if (*iat == *currentIat && exp && currentExp && *exp < *currentExp) return;
  }

  // Adopt it.
  const auto currentSubject = tokenSubject(token_);
  // Another subject must not inherit the previous operator's cached data. A renewed token for the
  // same subject keeps the caches, which are read again below.
  if (currentSubject && *currentSubject != *nextSubject) {
    s_.client->clearProfileCache();
    s_.client->clearRosterCache();
  }
  // Raised before cancelling, so replies to the old load fail the generation test as well as the
  // handle test.
  ++generation_;
  cancelRunningLoad();
  logoutMarker_ = 0;
  s_.sessionStore->set(QString::fromLatin1(kLogoutMarkerKey), QStringLiteral("0"));
  signInPending_ = false;
  pendingTimer_->stop();

  s_.localStore->set(QString::fromLatin1(kAuthTokenKey), token);
  token_ = token;
  profile_ = s_.client->readProfileCache(token_);
  robots_ = s_.client->readRosterCache(token_);
  robotsLoaded_ = false;
  emit changed();
  load();
}

// ---------------------------------------------------------------------------------------------
// Sign-in and sign-out

QUrl OperatorSession::buildSignInUrl() const {
  QString base = s_.signInPage.toString(QUrl::StripTrailingSlash);
  // Makes the query follow the root slash when the page address has an empty path. The callback is
  // percent-encoded whole, so "://" becomes "%3A%2F%2F" and cannot be read as part of the outer
  // address.
  if (s_.signInPage.path().isEmpty()) base += QLatin1Char('/');
  const QString callback = s_.host ? QString::fromLatin1(kSignInCallback) : s_.signInPage.toString();
  return QUrl(base + QStringLiteral("?auth_redirect=") + QString::fromLatin1(QUrl::toPercentEncoding(callback)),
              QUrl::StrictMode);
}

// Goes by validity, not by whether a token is present: with an expired token this starts a
// sign-in.
void OperatorSession::toggleAuthentication() {
  if (isAuthenticated())
    signOut();
  else
    signIn();
}

void OperatorSession::signIn() {
  // Further requests are ignored while one is pending. The lock ends 3000 ms after the opening
  // step has finished, or earlier when a callback token is adopted or the operator signs out.
  if (signInPending_) return;
  signInPending_ = true;
  emit changed();
  const QUrl url = buildSignInUrl();
  auto alive = alive_;
  auto opened = [this, alive] {
    if (!*alive) return;
    pendingTimer_->start(kSignInLockMs, false, [this] {
      signInPending_ = false;
      emit changed();
    });
  };
  auto openOwnWindow = [this, url, opened] {
    if (s_.openWindow) s_.openWindow(url);
    opened();
  };
  if (!s_.host) {
    openOwnWindow();
    return;
  }
  host::HostApi(s_.host).open(url, [alive, openOwnWindow, opened](const host::HostReply& reply) {
    // Tested here as well as in opened(), because openOwnWindow reads s_ before it gets that far.
    if (!*alive) return;
    if (reply.ok) {
      opened();
      return;
    }
    qCWarning(lcAccount).noquote() << "The system browser could not be opened through the host:" << reply.error;
    openOwnWindow();
  });
}

void OperatorSession::signOut() {
  // Stored in whole seconds, the unit of the iat claim it is compared with, and written to the
  // session store so that the constructor can restore it.
  logoutMarker_ = s_.clock->nowMs() / 1000;
  s_.sessionStore->set(QString::fromLatin1(kLogoutMarkerKey), QString::number(logoutMarker_));
  ++generation_;
  cancelRunningLoad();
  signInPending_ = false;
  pendingTimer_->stop();
  expiryTimer_->stop();
  s_.localStore->remove(QString::fromLatin1(kAuthTokenKey));
  s_.client->clearProfileCache();
  s_.client->clearRosterCache();
  token_.reset();
  profile_.reset();
  robots_.clear();
  // With no token there is no roster to wait for, so an empty list counts as loaded.
  robotsLoaded_ = true;
  emit changed();
}

// ---------------------------------------------------------------------------------------------
// Loading

void OperatorSession::cancelRunningLoad() {
  if (cancel_) cancel_->cancel();
  cancel_.reset();
}

void OperatorSession::armExpiry() {
  expiryTimer_->stop();
  const auto exp = numberClaim(payload(), "exp");
  if (!exp) return;
  // Aims 20 ms past expiry so that isAuthenticated() is already false when load() runs. With exp
  // 1000 and a clock at 995000 ms, the delay is 1000020 - 995000 = 5020 ms.
  const double due = *exp * 1000.0 + kExpiryGraceMs;
  const double now = static_cast<double>(s_.clock->nowMs());
  if (*exp * 1000.0 <= now) return;
  // An expiry further off than the cap fires early; load() then arms the timer again for what
  // remains.
  const double delay = std::min(due - now, static_cast<double>(kMaxTimerMs));
  expiryTimer_->start(static_cast<int>(delay), false, [this] { load(); });
}

// Also the expiry handler: once the token has lapsed, it drops the profile and roster from memory
// but leaves the token and the stored caches in place.
void OperatorSession::load() {
  armExpiry();
  if (!token_ || !isAuthenticated()) {
    cancelRunningLoad();
    // Signals only if something visible changes, so repeated calls while signed out stay quiet.
    const bool was = profile_.has_value() || !robots_.isEmpty() || !robotsLoaded_;
    profile_.reset();
    robots_.clear();
    robotsLoaded_ = true;
    if (was) emit changed();
    return;
  }
  cancelRunningLoad();
  cancel_ = newCancelHandle();
  const CancelHandle handle = cancel_;
  const int generation = ++generation_;
  robotsLoaded_ = false;
  emit changed();

  const QString token = *token_;
  auto alive = alive_;
  // True only for the newest load of a living session. The alive flag comes first because
  // generation_ is a member and must not be read after destruction.
  auto current = [this, alive, handle, generation] {
    return *alive && !handle->isCancelled() && generation_ == generation;
  };
  const std::optional<OperatorProfile> cached = s_.client->readProfileCache(token_);
  s_.client->fetchOperatorProfile(
      token, handle, [this, current, cached, token, handle](AccountResult<OperatorProfile> result) {
        if (!current()) return;
        // A failed profile request does not stop the roster request, which then goes out with the
        // cached profile, or with none if the cache was empty.
        std::optional<OperatorProfile> profile = cached;
        if (result.ok()) {
          profile = result.value;
          profile_ = profile;
          // Uses the token captured when the load began, so the cache entry belongs to the token
          // that fetched it.
          s_.client->writeProfileCache(*profile, token);
          emit changed();
        } else if (isCancellation(result.error)) {
          return;
        } else if (isAuthorizationRejection(result.error)) {
          qCWarning(lcAccount) << "Profile API rejected the stored token; keeping the local Quellor sign-in.";
        } else {
          qCCritical(lcAccount).noquote() << "Failed to load the Ostelmar operator profile." << result.error.message;
        }
        s_.client->fetchOperatorBrontales(
            token, handle, profile, [this, current, token](AccountResult<QList<BrontalRecord>> roster) {
              if (!current()) return;
              if (roster.ok()) {
                // Replaced only on success. After a failure the roster already in memory stays
                // visible, and robotsLoaded_ still becomes true below so that waiting ends.
                robots_ = *roster.value;
                s_.client->writeRosterCache(robots_, token);
              } else if (isCancellation(roster.error)) {
                return;
              } else if (isAuthorizationRejection(roster.error)) {
                qCWarning(lcAccount)
                    << "Ostelmar Core Engine rejected the stored token; keeping the local Quellor sign-in "
                       "and cached operator roster.";
              } else {
                qCCritical(lcAccount).noquote()
                    << "Failed to load Operator Brontales from Ostelmar Core Engine." << roster.error.message;
              }
              robotsLoaded_ = true;
              emit changed();
            });
      });
}

}  // namespace pelorin::account
