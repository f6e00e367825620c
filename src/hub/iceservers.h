#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

namespace pelorin::hub {

// The hub's `ice_servers` (standard WebRTC configuration entries: `urls` as one text or a list,
// `username`, `credential`) as the STUN and TURN addresses of the WebRTC stack.
//
// Only "stun:", "turn:" and "turns:" addresses with a plain host name, an IPv4 address or a
// bracketed IPv6 address, an optional port and, for TURN, an optional "?transport=udp|tcp" are
// used; TURN needs a text `username` and `credential`. Anything else is skipped and counted.
// The credentials are percent-encoded into the TURN addresses, so no character of theirs can change
// the host, the port or the transport.
struct IceServerUris {
  QString stunServer;       // "stun://host:port": the first STUN address (the stack takes one)
  QStringList turnServers;  // "turn://user:pass@host:port?transport=udp", "turns://..."
  QStringList forLog;       // every address used, without credentials
  int skipped = 0;          // addresses or entries that could not be used

  static constexpr int kMaxEntries = 16;
  static constexpr int kMaxUrlsPerEntry = 8;
};

IceServerUris mapIceServers(const QVariant& iceServers);

}  // namespace pelorin::hub
