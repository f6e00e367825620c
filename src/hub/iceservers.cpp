#include "hub/iceservers.h"

#include <QRegularExpression>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

namespace pelorin::hub {

namespace {

struct Address {
  QString scheme;  // stun, turn, turns
  QString host;    // as written (IPv6 with brackets)
  int port = 0;
  QString transport;  // empty, "udp" or "tcp"
};

std::optional<Address> parseAddress(const QString& url) {
  static const QRegularExpression form(
      QStringLiteral("^(stun|turn|turns):"                                                          // scheme
                     "([A-Za-z0-9](?:[A-Za-z0-9.-]{0,251}[A-Za-z0-9])?|\\[[0-9A-Fa-f:.]{2,45}\\])"  // host
                     "(?::([0-9]{1,5}))?"                                                           // port
                     "(?:\\?transport=(udp|tcp))?$"));
  if (url.size() > 512) return std::nullopt;
  const auto m = form.match(url);
  if (!m.hasMatch()) return std::nullopt;
  Address a;
  a.scheme = m.captured(1);
  a.host = m.captured(2);
  a.transport = m.captured(4);
  if (a.scheme == QLatin1String("stun") && !a.transport.isEmpty()) return std::nullopt;
  const int fallback = a.scheme == QLatin1String("turns") ? 5349 : 3478;
  if (m.captured(3).isEmpty()) {
    a.port = fallback;
  } else {
    bool ok = false;
    a.port = m.captured(3).toInt(&ok);
    if (!ok || a.port < 1 || a.port > 65535) return std::nullopt;
  }
  return a;
}

QStringList urlsOf(const QVariantMap& entry) {
  const QVariant urls = entry.value(QStringLiteral("urls"));
  if (urls.typeId() == QMetaType::QString) return {urls.toString()};
  QStringList out;
  if (urls.typeId() == QMetaType::QVariantList || urls.typeId() == QMetaType::QStringList) {
    for (const QVariant& u : urls.toList()) out << (u.typeId() == QMetaType::QString ? u.toString() : QString());
  }
  return out;
}

}  // namespace

IceServerUris mapIceServers(const QVariant& iceServers) {
  IceServerUris out;
  if (iceServers.typeId() != QMetaType::QVariantList) return out;
  const QVariantList entries = iceServers.toList();
  for (int i = 0; i < entries.size(); ++i) {
    if (i >= IceServerUris::kMaxEntries || entries[i].typeId() != QMetaType::QVariantMap) {
      ++out.skipped;
      continue;
    }
    const QVariantMap entry = entries[i].toMap();
    const QStringList urls = urlsOf(entry);
    if (urls.isEmpty()) ++out.skipped;
    const QVariant user = entry.value(QStringLiteral("username"));
    const QVariant credential = entry.value(QStringLiteral("credential"));
    const bool hasCredentials =
        user.typeId() == QMetaType::QString && credential.typeId() == QMetaType::QString && !user.toString().isEmpty();
    for (int u = 0; u < urls.size(); ++u) {
      const auto a = u < IceServerUris::kMaxUrlsPerEntry ? parseAddress(urls[u]) : std::nullopt;
      if (!a) {
        ++out.skipped;
        continue;
      }
      const QString hostPort = a->host + QLatin1Char(':') + QString::number(a->port);
      if (a->scheme == QLatin1String("stun")) {
        const QString uri = QStringLiteral("stun://") + hostPort;
        if (out.stunServer.isEmpty()) {
          out.stunServer = uri;
          out.forLog << uri;
        } else {
          ++out.skipped;  // the stack takes a single STUN server
        }
        continue;
      }
      if (!hasCredentials) {
        ++out.skipped;
        continue;
      }
      const QString query = a->transport.isEmpty() ? QString() : QStringLiteral("?transport=") + a->transport;
      const QString userInfo = QString::fromLatin1(QUrl::toPercentEncoding(user.toString())) + QLatin1Char(':') +
                               QString::fromLatin1(QUrl::toPercentEncoding(credential.toString()));
      out.turnServers << a->scheme + QStringLiteral("://") + userInfo + QLatin1Char('@') + hostPort + query;
      out.forLog << a->scheme + QStringLiteral("://") + hostPort + query;
    }
  }
  return out;
}

}  // namespace pelorin::hub
