#pragma once

#include <QByteArray>

namespace pelorin::host {

// The syntax every header a caller hands to the host must keep, so that no name or value can
// end a header line, start another header or request, or carry a NUL onto the wire.

// A header name (and a request method) is an HTTP token: one or more of the letters, digits
// and "!#$%&'*+-.^_`|~".
bool isHttpToken(const QByteArray& text);

// A header value holds no CR, LF or NUL.
bool isHttpHeaderValue(const QByteArray& text);

}  // namespace pelorin::host
