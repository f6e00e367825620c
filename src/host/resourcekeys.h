#pragma once

#include <QSet>
#include <QString>

namespace pelorin::host {

// The keys of the compiled-in resource table ("/index.html", "/assets/theme.qss", ...),
// generated at build time from the list the table is compiled from. Everything else under
// the ":" resource root (Qt's own "/qt-project.org/...", "/qpdf/...") is not the table's.
const QSet<QString>& compiledResourceKeys();

}  // namespace pelorin::host
