#pragma once

#include <QString>
#include <QVariant>

#include <functional>

namespace pelorin::host {

// The outcome of one host call: a result value, or a rejection carrying an error text.
struct HostReply {
  bool ok = false;
  QVariant value;
  QString error;

  static HostReply success(QVariant v = {}) { return HostReply{true, std::move(v), {}}; }
  static HostReply failure(QString text) { return HostReply{false, {}, std::move(text)}; }
};

using HostCallback = std::function<void(const HostReply&)>;
// Messages a service sends back while a call runs (download progress, event notifications).
using HostChannel = std::function<void(const QVariant& message)>;

// The text with which cancelled transfers fail.
inline constexpr char kRequestCancelledText[] = "Request cancelled";

}  // namespace pelorin::host
