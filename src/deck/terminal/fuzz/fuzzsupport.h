// What the comms terminal's fuzz targets share: a check that traps, and JSON text read the way the
// hub link hands values over (objects and arrays as variant maps and lists).

#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

namespace pelorin::terminal::fuzz {

inline void check(bool ok) {
  if (!ok) __builtin_trap();
}

inline QVariant parseJson(const QByteArray& text) {
  const QJsonDocument doc = QJsonDocument::fromJson(text);
  return doc.isObject()  ? QVariant(doc.object().toVariantMap())
         : doc.isArray() ? QVariant(doc.array().toVariantList())
                         : QVariant();
}

}  // namespace pelorin::terminal::fuzz
