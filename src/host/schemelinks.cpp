/*
 * Takes the one argument of a launch as a URL if its scheme is configured, and keeps the text as
 * given.
 */
#include "host/schemelinks.h"

#include <QUrl>

namespace pelorin::host {

SchemeLinks::SchemeLinks(QStringList schemes, QObject* parent) : QObject(parent), schemes_(std::move(schemes)) {}

bool SchemeLinks::examine(const QStringList& arguments) {
  if (arguments.size() != 2) return false;
  const QString& text = arguments.at(1);
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) return false;
  if (!schemes_.contains(url.scheme(), Qt::CaseInsensitive)) return false;
  // Stored before the signal, so a slot calling currentUrls() sees the new URL.
  current_ = QStringList{text};
  emit newUrls(current_);
  return true;
}

}  // namespace pelorin::host
