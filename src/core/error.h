#pragma once

#include <QMetaType>
#include <QString>

namespace pelorin::core {

// The one failure type of new code: what went wrong, by kind, and a message that is safe to
// write to the log (never a token, cookie, signature or peer text beyond a short excerpt).
struct Error {
  enum class Kind {
    Network,   // a peer could not be reached, or the connection broke
    Timeout,   // a deadline passed
    Refused,   // a peer or the permission set said no
    BadInput,  // a peer, file or caller handed over something malformed
    Storage,   // the local store or a file could not be read or written
    Media,     // audio or video could not be set up or broke
    Internal,  // a bug: a state the code does not expect
  };

  Kind kind = Kind::Internal;
  QString message;

  static Error network(QString m) { return {Kind::Network, std::move(m)}; }
  static Error timeout(QString m) { return {Kind::Timeout, std::move(m)}; }
  static Error refused(QString m) { return {Kind::Refused, std::move(m)}; }
  static Error badInput(QString m) { return {Kind::BadInput, std::move(m)}; }
  static Error storage(QString m) { return {Kind::Storage, std::move(m)}; }
  static Error media(QString m) { return {Kind::Media, std::move(m)}; }
  static Error internal(QString m) { return {Kind::Internal, std::move(m)}; }

  bool operator==(const Error&) const = default;
};

// The kind as a short lower-case word for log lines ("network", "timeout", ...).
QString kindName(Error::Kind kind);

}  // namespace pelorin::core

Q_DECLARE_METATYPE(pelorin::core::Error)
