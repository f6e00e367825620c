#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace pelorin::host {

// A semantic version (MAJOR.MINOR.PATCH with optional pre-release and build parts).
struct SemVer {
  quint64 major = 0;
  quint64 minor = 0;
  quint64 patch = 0;
  QStringList preRelease;  // identifiers; empty for a release
  QString build;           // ignored in comparisons

  // Parses a version text; a single leading "v" is accepted. Returns nothing when the text is
  // not a semantic version.
  static std::optional<SemVer> parse(const QString& text);

  // Precedence as semantic versioning defines it: <0, 0 or >0.
  static int compare(const SemVer& a, const SemVer& b);
};

}  // namespace pelorin::host
