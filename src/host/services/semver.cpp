/*
 * Parses version texts strictly and ranks them by semantic version precedence. parse() splits the
 * text with one pattern, and compare() relies on what that pattern guarantees, above all that
 * numeric identifiers have no leading zeros. Build metadata is kept but has no part in the
 * ranking.
 */
#include "host/services/semver.h"

#include <QRegularExpression>

namespace pelorin::host {
namespace {

bool isNumeric(const QString& s) {
  if (s.isEmpty()) return false;
  for (QChar c : s) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  }
  return true;
}

}  // namespace

std::optional<SemVer> SemVer::parse(const QString& text) {
  // Groups 1 to 3 are the numbers, 4 the pre-release and 5 the build. A leading "v" is allowed,
  // "01.2.3" is not.
  static const QRegularExpression re(QStringLiteral(
      "^v?(0|[1-9]\\d*)\\.(0|[1-9]\\d*)\\.(0|[1-9]\\d*)"
      "(?:-((?:0|[1-9]\\d*|\\d*[a-zA-Z-][0-9a-zA-Z-]*)(?:\\.(?:0|[1-9]\\d*|\\d*[a-zA-Z-][0-9a-zA-Z-]*))*))?"
      "(?:\\+([0-9a-zA-Z-]+(?:\\.[0-9a-zA-Z-]+)*))?$"));
  const auto m = re.match(text);
  if (!m.hasMatch()) return std::nullopt;
  SemVer v;
  bool ok1 = false, ok2 = false, ok3 = false;
  v.major = m.captured(1).toULongLong(&ok1);
  v.minor = m.captured(2).toULongLong(&ok2);
  v.patch = m.captured(3).toULongLong(&ok3);
  // The pattern sets no limit on digits, so a number beyond 64 bits is refused here.
  if (!ok1 || !ok2 || !ok3) return std::nullopt;
  if (m.hasCaptured(4) && !m.captured(4).isEmpty()) {
    v.preRelease = m.captured(4).split(QLatin1Char('.'));
  }
  v.build = m.captured(5);
  return v;
}

int SemVer::compare(const SemVer& a, const SemVer& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A release ranks above any of its pre-releases.
  if (a.preRelease.isEmpty() || b.preRelease.isEmpty()) {
    if (a.preRelease.isEmpty() == b.preRelease.isEmpty()) return 0;
    return a.preRelease.isEmpty() ? 1 : -1;
  }
  const qsizetype n = std::min(a.preRelease.size(), b.preRelease.size());
  for (qsizetype i = 0; i < n; ++i) {
    const QString& x = a.preRelease[i];
    const QString& y = b.preRelease[i];
    const bool xn = isNumeric(x), yn = isNumeric(y);
    if (xn && yn) {
      // Without leading zeros the longer number is the larger: "rc.2" ranks below "rc.10" because
      // 1 digit < 2. No conversion is needed, so the length is unlimited.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;  // no leading zeros
      const int c = x.compare(y);
      if (c != 0) return c < 0 ? -1 : 1;
    } else if (xn != yn) {
      return xn ? -1 : 1;  // numeric identifiers rank lower
    } else {
      const int c = x.compare(y);
      if (c != 0) return c < 0 ? -1 : 1;
    }
  }
  // All shared identifiers are equal, so the longer list ranks higher: "alpha" comes before
  // "alpha.1".
  if (a.preRelease.size() == b.preRelease.size()) return 0;
  return a.preRelease.size() < b.preRelease.size() ? -1 : 1;
}

}  // namespace pelorin::host
