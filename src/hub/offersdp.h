#pragma once

#include <QString>

namespace pelorin::hub {

// The console's offer as the robots expect it. Inside video sections only: plain NACK feedback lines
// ("a=rtcp-fb:96 nack", "a=rtcp-fb:* nack") are dropped, and every six-digit H.264
// profile-level-id in an "a=fmtp:" line keeps its profile and gets level 4.2 ("42e01f" becomes
// "42e02a"). Empty lines go; the rest is joined with CRLF and ends with CRLF.
QString rewriteOfferSdp(const QString& sdp);

}  // namespace pelorin::hub
