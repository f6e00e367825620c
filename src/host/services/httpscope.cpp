/*
 * Decides which HTTP addresses may be requested, using a list of patterns fixed at construction.
 * The configured addresses are reduced to host and port, turned into patterns beside two local
 * hosts, and allows() brings a URL into the same form before comparing. A URL that matches no
 * entry is refused.
 */
#include "host/services/httpscope.h"

#include "pelorin/buildconfig.h"

namespace pelorin::host {
namespace {

void takeHost(const char* address, QString* host, int* port) {
  // An https address with port 8443 keeps 8443; an http address with port 8080 yields 443.
  const QUrl url(QString::fromUtf8(address));
  *host = url.host();
  // The maker hosts are reached over HTTPS; an explicit port in the configured address is
  // kept, anything else uses the HTTPS default.
  *port = url.scheme() == QLatin1String("https") ? url.port(443) : 443;
}

}  // namespace

HttpScopeConfig HttpScopeConfig::fromBuild() {
  HttpScopeConfig c;
  takeHost(build::kAccountApiUrl, &c.accountApiHost, &c.accountApiPort);
  takeHost(build::kSignInUrl, &c.signInHost, &c.signInPort);
  takeHost(build::kHubUrl, &c.hubHost, &c.hubPort);
  takeHost(build::kHardwareProfileUrl, &c.hardwareProfileHost, &c.hardwareProfilePort);
  return c;
}

HttpScope::HttpScope(const HttpScopeConfig& c) {
  const QString https = QStringLiteral("https");
  const QString http = QStringLiteral("http");
  const QString any = QStringLiteral("*");
  patterns_ = {
      {https, c.accountApiHost, QString::number(c.accountApiPort), any},
      {https, c.signInHost, QString::number(c.signInPort), any},
      {https, c.hubHost, QString::number(c.hubPort), any},
      {https, c.hardwareProfileHost, QString::number(c.hardwareProfilePort), any},
      {http, QStringLiteral("localhost"), any, any},
      {http, QStringLiteral("127.0.0.1"), any, any},
  };
}

// On a mismatch the last "*" takes one more character and matching resumes after it. For "a*c" and
// "abbc" the star first takes nothing, then "b", then "bb", after which "c" matches and both texts
// are used up.
bool HttpScope::globMatch(const QString& pattern, const QString& text) {
  // Iterative wildcard match with backtracking to the last "*": linear in practice.
  qsizetype p = 0, t = 0, star = -1, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star >= 0) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == QLatin1Char('*')) ++p;
  return p == pattern.size();
}

bool HttpScope::allows(const QUrl& url) const {
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  const QString host = url.host().toLower();
  const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
  // Filling in the default lets a URL without a port match a pattern that spells it out, such as
  // "443".
  const QString port = QString::number(url.port(defaultPort));
  // Match the path as it travels on the wire.
  QString path = url.path(QUrl::FullyEncoded);
  if (path.isEmpty()) path = QStringLiteral("/");
  for (const ScopePattern& p : patterns_) {
    // An address left unconfigured yields an empty host; its entry matches nothing.
    if (p.host.isEmpty()) continue;
    if (scheme != p.scheme || host != p.host.toLower()) continue;
    if (globMatch(p.port, port) && globMatch(p.path, path)) return true;
  }
  return false;
}

}  // namespace pelorin::host
