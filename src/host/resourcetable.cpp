#include "host/resourcetable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace pelorin::host {

ResourceTable::ResourceTable(QString root) : root_(std::move(root)) {}

bool ResourceTable::contains(const QString& key) const {
  // Keys match exactly: no "//", "." or ".." segments reach a file by another name.
  if (!key.startsWith(QLatin1Char('/')) || QDir::cleanPath(key) != key) return false;
  const QFileInfo info(root_ + key);
  return info.exists() && info.isFile();
}

std::optional<QString> ResourceTable::resolve(const QString& requested) const {
  QString path = requested;
  if (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
  if (path.isEmpty()) path = QStringLiteral("index.html");
  const QString key = QLatin1Char('/') + path;
  for (const QString& candidate :
       {key, key + QStringLiteral(".html"), key + QStringLiteral("/index.html"), QStringLiteral("/index.html")}) {
    if (contains(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<ResourceTable::Resource> ResourceTable::serve(const QString& requested) const {
  const auto key = resolve(requested);
  if (!key) return std::nullopt;
  QFile file(root_ + *key);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return Resource{*key, file.readAll(), contentTypeFor(*key)};
}

QString ResourceTable::contentTypeFor(const QString& path) {
  const QString ext = QFileInfo(path).suffix().toLower();
  static const QHash<QString, QString> types = {
      {"html", "text/html"},        {"js", "text/javascript"}, {"css", "text/css"},   {"qss", "text/css"},
      {"json", "application/json"}, {"svg", "image/svg+xml"},  {"png", "image/png"},  {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},       {"webp", "image/webp"},    {"wav", "audio/wav"},  {"mp3", "audio/mpeg"},
      {"ttf", "font/ttf"},          {"otf", "font/otf"},       {"woff", "font/woff"}, {"woff2", "font/woff2"},
      {"txt", "text/plain"},        {"md", "text/markdown"},
  };
  return types.value(ext, QStringLiteral("application/octet-stream"));
}

}  // namespace pelorin::host
