/*
 * Looks up files by key and serves them with a content type, either from the compiled-in resources
 * or from a folder. A request passes through resolve(), which tries several keys, and each of them
 * is checked by fileFor(), the single gate between a key and a real file. Nothing is cached:
 * serve() reads the file anew each time.
 */
#include "host/resourcetable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "host/resourcekeys.h"

namespace pelorin::host {

ResourceTable::ResourceTable(QString root) : root_(std::move(root)) {}

std::optional<QString> ResourceTable::fileFor(const QString& key) const {
  // Keys match exactly: no "//", "." or ".." segments reach a file by another name.
  if (!key.startsWith(QLatin1Char('/')) || QDir::cleanPath(key) != key) return std::nullopt;
  if (root_ == QLatin1String(":")) {
    if (!compiledResourceKeys().contains(key)) return std::nullopt;
    const QString file = root_ + key;
    return QFileInfo(file).isFile() ? std::optional<QString>(file) : std::nullopt;
  }
  // A folder: cleanPath() keeps a leading "/..", and links may point anywhere, so the file
  // counts only when its resolved path is inside the resolved folder.
  const QString folder = QFileInfo(root_).canonicalFilePath();
  const QFileInfo info(root_ + key);
  const QString file = info.canonicalFilePath();
  // The added slash stops a sibling folder with the same beginning from matching: for the folder
  // "/data/web", the file "/data/website/a.css" is refused. canonicalFilePath() is empty when the
  // file does not exist.
  if (folder.isEmpty() || file.isEmpty() || !file.startsWith(folder + QLatin1Char('/')) || !info.isFile()) {
    return std::nullopt;
  }
  return file;
}

bool ResourceTable::contains(const QString& key) const {
  return fileFor(key).has_value();
}

std::optional<QString> ResourceTable::resolve(const QString& requested) const {
  QString path = requested;
  if (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
  if (path.isEmpty()) path = QStringLiteral("index.html");
  const QString key = QLatin1Char('/') + path;
  // The first key that exists wins: "docs" and "/docs" both try "/docs", "/docs.html",
  // "/docs/index.html" and finally "/index.html".
  for (const QString& candidate :
       {key, key + QStringLiteral(".html"), key + QStringLiteral("/index.html"), QStringLiteral("/index.html")}) {
    if (contains(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<ResourceTable::Resource> ResourceTable::serve(const QString& requested) const {
  const auto key = resolve(requested);
  if (!key) return std::nullopt;
  const auto path = fileFor(*key);
  if (!path) return std::nullopt;
  QFile file(*path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // The type follows the key that was found, not the request, so "/docs" answered by "/docs.html"
  // is text/html.
  return Resource{*key, file.readAll(), contentTypeFor(*key)};
}

QString ResourceTable::contentTypeFor(const QString& path) {
  // Only the part after the last dot counts, in lower case: "app.min.JS" gives "js". A name
  // without a known extension gets the general binary type.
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
