/*
 * Each reader checks the QVariant's stored type first and converts only when it accepts that type,
 * so QVariant's own lenient conversions, such as text to number, never slip in. A mismatch comes
 * back as an empty optional rather than an error. The readers build on each other: numeric() tries
 * finiteNumber() before parsing text, and flag() tries integer() before comparing texts.
 */
#include "hub/wirevalue.h"

#include <QRegularExpression>

#include <cmath>

namespace pelorin::hub::wire {

std::optional<double> finiteNumber(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
      const double d = value.toDouble();
      if (!std::isfinite(d)) return std::nullopt;
      return d;
    }
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
      return value.toDouble();
    default:
      return std::nullopt;
  }
}

std::optional<qint64> integer(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Long: {
      const qint64 i = value.toLongLong();
      if (i < -kMaxSafeInteger || i > kMaxSafeInteger) return std::nullopt;
      return i;
    }
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::ULong: {
      // Compared while still unsigned: a value above the qint64 range could turn negative once
      // cast and pass an upper limit.
      const quint64 u = value.toULongLong();
      if (u > quint64(kMaxSafeInteger)) return std::nullopt;
      return qint64(u);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
      const double d = value.toDouble();
      if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
      // The range check must precede the cast, since converting a double outside the qint64 range
      // is undefined behaviour.
      if (d < -double(kMaxSafeInteger) || d > double(kMaxSafeInteger)) return std::nullopt;
      return qint64(d);
    }
    default:
      return std::nullopt;
  }
}

std::optional<double> numeric(const QVariant& value) {
  if (auto n = finiteNumber(value)) return n;
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  const QString t = value.toString().trimmed();
  if (t.isEmpty() || t.size() > 64) return std::nullopt;
  static const QRegularExpression decimal(QStringLiteral("^[+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
  if (!decimal.match(t).hasMatch()) return std::nullopt;
  bool ok = false;
  const double d = t.toDouble(&ok);
  // The pattern does not bound the exponent: "1e999" matches, but overflows and is dropped here.
  if (!ok || !std::isfinite(d)) return std::nullopt;
  return d;
}

std::optional<bool> flag(const QVariant& value) {
  if (value.typeId() == QMetaType::Bool) return value.toBool();
  // A double 1.0 counts as 1 here, and 2 gives nothing. The texts below are matched exactly and
  // untrimmed, so " 1" and "TRUE" give nothing.
  if (const auto i = integer(value)) {
    if (*i == 1) return true;
    if (*i == 0) return false;
    return std::nullopt;
  }
  if (value.typeId() == QMetaType::QString) {
    const QString t = value.toString();
    if (t == QLatin1String("1") || t == QLatin1String("true")) return true;
    if (t == QLatin1String("0") || t == QLatin1String("false")) return false;
  }
  return std::nullopt;
}

std::optional<QString> text(const QVariant& value) {
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString();
}

std::optional<QString> nonEmptyText(const QVariant& value) {
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  QString t = value.toString().trimmed();
  if (t.isEmpty()) return std::nullopt;
  return t;
}

bool isNull(const QVariant& value) {
  return value.typeId() == QMetaType::Nullptr;
}

bool isObject(const QVariant& value) {
  return value.typeId() == QMetaType::QVariantMap;
}

bool isArray(const QVariant& value) {
  return value.typeId() == QMetaType::QVariantList;
}

}  // namespace pelorin::hub::wire
