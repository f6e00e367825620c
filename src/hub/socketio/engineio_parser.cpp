/*
 * Converts packets to and from the text encodings of the protocol. A text frame is one type digit
 * followed by the data; a polling payload joins several packets with a separator and carries
 * binary messages as base64. The payload functions build on the single-frame ones, and
 * encodedPayloadSize() must match what encodePayload() writes, because it is used to keep payloads
 * within a limit.
 */
#include "hub/socketio/engineio_parser.h"

namespace pelorin::sio::eio {

std::optional<Packet> decodeTextFrame(const QByteArray& frame) {
  if (frame.isEmpty()) return std::nullopt;
  const char digit = frame.at(0);
  if (digit < '0' || digit > '6') return std::nullopt;
  Packet p;
  p.type = static_cast<PacketType>(digit - '0');
  p.data = frame.mid(1);
  return p;
}

QByteArray encodeTextFrame(const Packet& packet) {
  QByteArray out;
  out.reserve(packet.data.size() + 1);
  out.append(char('0' + static_cast<int>(packet.type)));
  out.append(packet.data);
  return out;
}

QList<Packet> decodePayload(const QByteArray& body, int* invalid) {
  QList<Packet> packets;
  int bad = 0;
  qsizetype start = 0;
  const qsizetype n = body.size();
  // The <= also visits the part after a trailing separator: an empty body, or "4a" followed by a
  // separator, yields one empty part that counts as invalid.
  while (start <= n) {
    qsizetype end = body.indexOf(kRecordSeparator, start);
    if (end < 0) end = n;
    const QByteArray part = body.sliced(start, end - start);
    if (!part.isEmpty() && part.at(0) == 'b') {
      // One bad character rejects the whole packet instead of being skipped.
      auto decoded = QByteArray::fromBase64Encoding(part.sliced(1), QByteArray::AbortOnBase64DecodingErrors);
      if (decoded)
        packets.append(Packet::bytes(std::move(*decoded)));
      else
        ++bad;
    } else if (auto p = decodeTextFrame(part)) {
      packets.append(std::move(*p));
    } else {
      ++bad;
    }
    start = end + 1;
  }
  if (invalid) *invalid = bad;
  return packets;
}

qsizetype encodedPayloadSize(const Packet& packet) {
  // 5 bytes give (5 + 2) / 3 * 4 = 8 base64 characters, 9 with the "b".
  if (packet.binary) return 1 + (packet.data.size() + 2) / 3 * 4;
  return 1 + packet.data.size();
}

QByteArray encodePayload(const QList<Packet>& packets) {
  QByteArray out;
  qsizetype total = 0;
  // Counts one separator more than is written, which is enough for a reservation.
  for (const auto& p : packets) total += encodedPayloadSize(p) + 1;
  out.reserve(total);
  bool first = true;
  for (const auto& p : packets) {
    if (!first) out.append(kRecordSeparator);
    first = false;
    if (p.binary) {
      out.append('b');
      out.append(p.data.toBase64());
    } else {
      out.append(encodeTextFrame(p));
    }
  }
  return out;
}

const char* typeName(PacketType type) {
  switch (type) {
    case PacketType::Open:
      return "open";
    case PacketType::Close:
      return "close";
    case PacketType::Ping:
      return "ping";
    case PacketType::Pong:
      return "pong";
    case PacketType::Message:
      return "message";
    case PacketType::Upgrade:
      return "upgrade";
    case PacketType::Noop:
      return "noop";
  }
  return "unknown";
}

}  // namespace pelorin::sio::eio
