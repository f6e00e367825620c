#pragma once

#include <QHash>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace pelorin::workshop {

// Part and platform pictures from the resource table, decoded and scaled once per size and kept
// for the life of the cache (one workshop opening). A picture that cannot be read gives a null
// pixmap, logged once.
class PictureCache {
 public:
  // `keep` false decodes and scales on every request: only the benchmark's reference uses it.
  explicit PictureCache(bool keep = true) : keep_(keep) {}

  // The picture at `url` ("/assets/parts/x.png") scaled to fit inside `box`, keeping its
  // aspect ratio, at the device pixel ratio `dpr`.
  QPixmap picture(const QString& url, QSize box, qreal dpr = 1.0);
  bool has(const QString& url) const;
  // Whether picture() would answer without decoding (a picture that failed counts as answered).
  bool ready(const QString& url, QSize box, qreal dpr = 1.0) const;
  bool keeps() const { return keep_; }

  int decodes() const { return decodes_; }

  // The resource path of a picture address: "/assets/parts/x.png" -> ":/assets/parts/x.png".
  static QString resourcePath(const QString& url);

 private:
  QPixmap load(const QString& url, QSize box, qreal dpr);
  static QString key(const QString& url, QSize box, qreal dpr);

  bool keep_;
  int decodes_ = 0;
  QHash<QString, QPixmap> scaled_;  // url + size -> picture
  QHash<QString, bool> failed_;
};

}  // namespace pelorin::workshop
