#include "host/services/opener.h"

#include <QDesktopServices>
#include <QProcess>
#include <QRegularExpression>

#include "host/services/outsideenvironment.h"

namespace pelorin::host {

bool DesktopOpener::open(const QUrl& url) {
  if (qEnvironmentVariableIsSet("PELORIN_BUNDLE_ENV")) {
    // From the AppImage: the browser gets the caller's environment, not the image's.
    QProcess xdgOpen;
    xdgOpen.setProgram(QStringLiteral("xdg-open"));
    xdgOpen.setArguments({url.toString(QUrl::FullyEncoded)});
    xdgOpen.setProcessEnvironment(outsideEnvironment());
    xdgOpen.setStandardOutputFile(QProcess::nullDevice());
    return xdgOpen.startDetached();
  }
  return QDesktopServices::openUrl(url);
}

bool externalOpenAllowed(const QString& target) {
  // \w is ASCII-only here ([A-Za-z0-9_]); "." does not match a line break.
  static const QRegularExpression rule(QStringLiteral("^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+"));
  return rule.match(target).hasMatch();
}

}  // namespace pelorin::host
