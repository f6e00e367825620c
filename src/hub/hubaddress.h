#pragma once

#include <QString>
#include <QUrl>

#include <optional>

#include "core/error.h"

namespace pelorin::hub {

// Checks the hub address before a link opens it. The session token travels in the handshake, so
// an address that would carry it in the clear to another machine (http:// or ws:// to anything but
// the loopback interface) is refused, as is anything that is not an http(s) or ws(s) origin with a
// host. Nothing when the address may be used.
std::optional<core::Error> checkHubAddress(const QUrl& address);

// Whether `host` is the loopback interface: "localhost", 127.0.0.0/8 or ::1.
bool isLoopbackHost(const QString& host);

}  // namespace pelorin::hub
