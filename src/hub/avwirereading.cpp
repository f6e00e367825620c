#include "hub/avwirereading.h"

#include <algorithm>
#include <cmath>

namespace pelorin::hub::avwire {

// Peer text as it may appear in a status line or the log: one line, no control characters, capped.
QString plain(const QString& text, int cap) {
  QString out = text.left(cap);
  for (QChar& c : out) {
    if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) c = QLatin1Char(' ');
  }
  if (text.size() > cap) out += QStringLiteral("…");
  return out;
}

// Profile ids go back to the hub in `video:open`: short, printable ASCII only.
bool isProfileId(const QString& id) {
  if (id.isEmpty() || id.size() > 32) return false;
  return std::all_of(id.begin(), id.end(), [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
}

bool isText(const QVariant& v) {
  return v.typeId() == QMetaType::QString;
}

bool isTrue(const QVariant& v) {
  return v.typeId() == QMetaType::Bool && v.toBool();
}

// A JSON number without a fractional part; booleans and texts are not numbers.
std::optional<qint64> wholeNumber(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      return v.toLongLong();
    case QMetaType::Double: {
      const double d = v.toDouble();
      if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e15) return std::nullopt;
      return static_cast<qint64>(d);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace pelorin::hub::avwire
