#pragma once

#include <QString>
#include <QVector>

#include <optional>

namespace pelorin::terminal {

// The modules of a QR Code, row by row (true = dark), without the quiet zone.
struct QrMatrix {
  int size = 0;
  QVector<bool> modules;
  bool dark(int x, int y) const { return modules.at(y * size + x); }
};

// The payload encoded with error correction level M exactly (never raised), mode and version by
// the standard's rules. Nothing for an empty payload, one holding a NUL or a lone surrogate, or
// one too long for any version at level M.
std::optional<QrMatrix> encodeQr(const QString& payload);

}  // namespace pelorin::terminal
