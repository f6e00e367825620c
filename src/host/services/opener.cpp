#include "host/services/opener.h"

#include <QDesktopServices>
#include <QRegularExpression>

namespace pelorin::host {

bool DesktopOpener::open(const QUrl& url) {
  return QDesktopServices::openUrl(url);
}

bool externalOpenAllowed(const QString& target) {
  // \w is ASCII-only here ([A-Za-z0-9_]); "." does not match a line break.
  static const QRegularExpression rule(QStringLiteral("^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+"));
  return rule.match(target).hasMatch();
}

}  // namespace pelorin::host
