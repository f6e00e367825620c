/*
 * Maps each error kind to a fixed word for log lines.
 */
#include "core/error.h"

namespace pelorin::core {

QString kindName(Error::Kind kind) {
  switch (kind) {
    case Error::Kind::Network:
      return QStringLiteral("network");
    case Error::Kind::Timeout:
      return QStringLiteral("timeout");
    case Error::Kind::Refused:
      return QStringLiteral("refused");
    case Error::Kind::BadInput:
      return QStringLiteral("bad input");
    case Error::Kind::Storage:
      return QStringLiteral("storage");
    case Error::Kind::Media:
      return QStringLiteral("media");
    // Shares the return after the switch, which also serves values outside the enumeration. Having
    // no default label lets compilers warn about an unhandled kind.
    case Error::Kind::Internal:
      break;
  }
  return QStringLiteral("internal");
}

}  // namespace pelorin::core
