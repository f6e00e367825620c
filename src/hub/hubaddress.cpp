/*
 * Decides whether a hub URL may be opened: its form is checked first, then a plaintext scheme is
 * accepted only if the host passes the loopback test, which works on the text alone.
 */
#include "hub/hubaddress.h"

#include <QHostAddress>

namespace pelorin::hub {

bool isLoopbackHost(const QString& host) {
  QString h = host.toLower();
  // One trailing root dot is dropped, so "localhost." matches.
  if (h.endsWith(u'.')) h.chop(1);
  if (h == QLatin1String("localhost")) return true;
  // "[::1]" becomes "::1", the form QHostAddress parses.
  if (h.startsWith(u'[') && h.endsWith(u']')) h = h.mid(1, h.size() - 2);
  QHostAddress address;
  // No name lookup happens: any other host name counts as remote.
  if (!address.setAddress(h)) return false;
  return address.isLoopback();
}

std::optional<core::Error> checkHubAddress(const QUrl& address) {
  const QString scheme = address.scheme().toLower();
  const bool secure = scheme == QLatin1String("https") || scheme == QLatin1String("wss");
  const bool plain = scheme == QLatin1String("http") || scheme == QLatin1String("ws");
  if (!address.isValid() || (!secure && !plain) || address.host().isEmpty())
    return core::Error::badInput(QStringLiteral("the hub address is not an http(s) or ws(s) address with a host"));
  if (plain && !isLoopbackHost(address.host()))
    return core::Error::refused(
        QStringLiteral("the hub address uses %1:// to a remote host; the session token would travel in the clear")
            .arg(scheme));
  return std::nullopt;
}

}  // namespace pelorin::hub
