#pragma once

#include <QObject>
#include <QStringList>

namespace pelorin::host {

// Holds the current "ostelmar-quellor" URL: the one the program was started with or the one
// a second launch handed over. Only ever replaced, never cleared.
class SchemeLinks : public QObject {
  Q_OBJECT
 public:
  explicit SchemeLinks(QStringList schemes, QObject* parent = nullptr);

  // Examines a launch's argument list (program path first). Exactly one further argument that
  // parses as a URL of a configured scheme becomes the current URL and is announced; anything
  // else is ignored. Returns whether the URL was taken.
  bool examine(const QStringList& arguments);

  // The current URL as a list of one, or an empty list when none has been received.
  QStringList currentUrls() const { return current_; }

 signals:
  // A newly accepted scheme URL (a list of one element).
  void newUrls(const QStringList& urls);

 private:
  QStringList schemes_;
  QStringList current_;
};

}  // namespace pelorin::host
