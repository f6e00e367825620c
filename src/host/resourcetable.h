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

  // `root` is ":" for the compiled-in table, whose keys are exactly the files it was compiled
  // from (never the resources Qt's own libraries register under the same root), or a folder
  // (tests, development), whose keys are the files inside it: a key reaches a file only when
  // the file's canonical path, with every link and ".." resolved, lies inside the folder.
  explicit ResourceTable(QString root = QStringLiteral(":"));

  bool contains(const QString& key) const;
  // The key that a requested path resolves to, or nothing when even the page is missing.
  std::optional<QString> resolve(const QString& requested) const;
  // The resolved file, decompressed, with a content type chosen from its extension.
  std::optional<Resource> serve(const QString& requested) const;

  static QString contentTypeFor(const QString& path);

 private:
  // The file behind `key`, or nothing when the key is not the table's.
  std::optional<QString> fileFor(const QString& key) const;

  QString root_;
};

}  // namespace pelorin::host
