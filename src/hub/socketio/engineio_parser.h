#pragma once

#include <QByteArray>
#include <QList>
#include <optional>

// Engine.IO protocol 4 packet codec: text frames "<type digit><data>", raw binary frames
// (WebSocket), and long-polling payloads (packets joined by the record separator 0x1e, binary
// packets written as "b" + base64).
namespace pelorin::sio::eio {

enum class PacketType : quint8 { Open = 0, Close = 1, Ping = 2, Pong = 3, Message = 4, Upgrade = 5, Noop = 6 };

struct Packet {
  PacketType type = PacketType::Message;
  QByteArray data;      // UTF-8 text, or the raw bytes of a binary message
  bool binary = false;  // only message packets are binary

  static Packet text(PacketType t, QByteArray d = {}) { return {t, std::move(d), false}; }
  static Packet bytes(QByteArray d) { return {PacketType::Message, std::move(d), true}; }
};

constexpr char kRecordSeparator = '\x1e';

// Decodes one text frame. nullopt when the frame is empty or its type digit is unknown.
std::optional<Packet> decodeTextFrame(const QByteArray& frame);
// Encodes a text packet as a frame ("4hello"). Binary packets must go out as binary frames.
QByteArray encodeTextFrame(const Packet& packet);

// Long-polling payload. Invalid packets are skipped and counted in *invalid.
QList<Packet> decodePayload(const QByteArray& body, int* invalid = nullptr);
QByteArray encodePayload(const QList<Packet>& packets);
// Size one packet adds to a polling payload (without the separator).
qsizetype encodedPayloadSize(const Packet& packet);

const char* typeName(PacketType type);

}  // namespace pelorin::sio::eio
