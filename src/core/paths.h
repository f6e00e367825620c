#pragma once

#include <QString>

namespace pelorin::core {

// The per-user data folder named after the application identifier
// (e.g. ~/.local/share/org.ostelmar.quellor). Created with mode 0700 when missing.
// PELORIN_DATA_DIR overrides the location (tests, portable runs).
QString dataDir();

// Creates `path` (and parents) and restricts it to the owner (0700). Returns false on failure.
bool ensurePrivateDir(const QString& path);

// Restricts an existing file to the owner (0600). Returns false on failure.
bool makeFilePrivate(const QString& path);

}  // namespace pelorin::core
