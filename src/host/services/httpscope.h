#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace pelorin::host {

// The text with which a request outside the scope is refused; the URL follows it.
inline constexpr char kScopeRefusedText[] = "url not allowed on the configured scope: ";

// One allow-list entry: scheme and host match exactly (host case-insensitively); port and path
// are glob texts in which "*" matches any run of characters.
struct ScopePattern {
  QString scheme;
  QString host;
  QString port;
  QString path;
};

// The maker hosts of the scope. The default comes from the build settings; tests use their own.
struct HttpScopeConfig {
  QString accountApiHost;
  QString signInHost;
  QString hubHost;
  QString hardwareProfileHost;
  // Port of each maker host for HTTPS (the port of the configured address, else 443).
  int accountApiPort = 443;
  int signInPort = 443;
  int hubPort = 443;
  int hardwareProfilePort = 443;

  static HttpScopeConfig fromBuild();
};

// The HTTP address scope: HTTPS to the four maker hosts, plain HTTP to "localhost" and
// "127.0.0.1" on any port. The deny list is empty.
class HttpScope {
 public:
  explicit HttpScope(const HttpScopeConfig& config = HttpScopeConfig::fromBuild());
  explicit HttpScope(QList<ScopePattern> patterns) : patterns_(std::move(patterns)) {}

  bool allows(const QUrl& url) const;
  const QList<ScopePattern>& patterns() const { return patterns_; }

  // Whether `text` matches the glob `pattern` ("*" matches any run of characters).
  static bool globMatch(const QString& pattern, const QString& text);

 private:
  QList<ScopePattern> patterns_;
};

}  // namespace pelorin::host
