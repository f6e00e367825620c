#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace pelorin::host {

// The files compiled into the program, keyed by absolute paths beginning with "/".
// Every path that is not in the table yields the page "index.html".
class ResourceTable {
 public:
  struct Resource {
    QString path;  // the key that was served, e.g. "/index.html"
    QByteArray bytes;
    QString contentType;
  };

  // `root` is the Qt resource root holding the table (":" for the compiled-in one).
  explicit ResourceTable(QString root = QStringLiteral(":"));

  bool contains(const QString& key) const;
  // The key that a requested path resolves to, or nothing when even the page is missing.
  std::optional<QString> resolve(const QString& requested) const;
  // The resolved file, decompressed, with a content type chosen from its extension.
  std::optional<Resource> serve(const QString& requested) const;

  static QString contentTypeFor(const QString& path);

 private:
  QString root_;
};

}  // namespace pelorin::host
