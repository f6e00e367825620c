/*
 * Encodes text as a grid of QR modules, after refusing input that the encoder would not carry
 * unchanged.
 */
#include "deck/terminal/qrmatrix.h"

#include <qrcodegen/qrcodegen.hpp>

#include <string>

namespace pelorin::terminal {

std::optional<QrMatrix> encodeQr(const QString& payload) {
  if (payload.isEmpty()) return std::nullopt;
  for (qsizetype i = 0; i < payload.size(); ++i) {
    const QChar c = payload.at(i);
    // The text reaches makeSegments as a C string, so a NUL would end it early and give a code for
    // only part of the payload.
    if (c.isNull()) return std::nullopt;
    if (c.isHighSurrogate() && i + 1 < payload.size() && payload.at(i + 1).isLowSurrogate()) {
      ++i;
      continue;
    }
    // A lone surrogate has no UTF-8 form; toUtf8 would replace it and the code would hold a
    // different text.
    if (c.isSurrogate()) return std::nullopt;
  }
  // The largest code (version 40, level M) holds 2331 bytes; anything longer cannot fit.
  const QByteArray utf8 = payload.toUtf8();
  if (utf8.size() > 2331) return std::nullopt;
  try {
    const std::string text(utf8.constData(), size_t(utf8.size()));
    const auto segments = qrcodegen::QrSegment::makeSegments(text.c_str());
    // All versions from 1 to 40 are allowed, and the mask argument -1 leaves the choice of mask to
    // the library.
    const auto code = qrcodegen::QrCode::encodeSegments(segments, qrcodegen::QrCode::Ecc::MEDIUM, 1, 40, -1,
                                                        /*boostEcl=*/false);
    QrMatrix matrix;
    matrix.size = code.getSize();
    matrix.modules.resize(matrix.size * matrix.size);
    for (int y = 0; y < matrix.size; ++y)
      for (int x = 0; x < matrix.size; ++x) matrix.modules[y * matrix.size + x] = code.getModule(x, y);
    return matrix;
  } catch (const qrcodegen::data_too_long&) {
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace pelorin::terminal
