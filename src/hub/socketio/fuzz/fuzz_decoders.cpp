// libFuzzer target for the Engine.IO and Socket.IO decoders.
// The first input byte picks how the rest is fed: a polling payload, a WebSocket text frame,
// or a Socket.IO decoder session split into text and binary frames.
//
//   CC=clang-14 CXX=clang++-14 cmake -S . -B build/sio-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
//       -DPELORIN_SUBSYSTEMS="core;hub" -DPELORIN_FUZZ=ON
//   cmake --build build/sio-fuzz --target pelorin-sio-fuzz-decoders
//   mkdir -p build/sio-fuzz/corpus && build/sio-fuzz/src/hub/socketio/pelorin-sio-fuzz-decoders \
//       -max_total_time=120 -max_len=4096 build/sio-fuzz/corpus src/hub/socketio/fuzz/corpus

#include "hub/socketio/engineio_parser.h"
#include "hub/socketio/socketio_parser.h"

#include <cstddef>
#include <cstdint>

using namespace pelorin::sio;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0] % 3;
  const QByteArray input(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

  if (mode == 0) {
    int invalid = 0;
    const auto packets = eio::decodePayload(input, &invalid);
    Decoder d;
    for (const auto& p : packets) {
      if (p.type != eio::PacketType::Message) continue;
      const auto status = p.binary ? d.addBinary(p.data) : d.addText(p.data);
      if (status == Decoder::Status::Complete) (void)d.takePacket();
    }
    // Round trip what decoded.
    const QByteArray again = eio::encodePayload(packets);
    int invalid2 = 0;
    const auto back = eio::decodePayload(again, &invalid2);
    if (!packets.isEmpty() && (back.size() != packets.size() || invalid2 != 0)) __builtin_trap();
    return 0;
  }

  if (mode == 1) {
    if (auto p = eio::decodeTextFrame(input)) {
      if (eio::encodeTextFrame(*p) != input) __builtin_trap();
    }
    Decoder d;
    if (d.addText(input) == Decoder::Status::Complete) {
      Packet p = d.takePacket();
      if (p.type == PacketType::Event)
        (void)encodeEvent(p.nsp, p.event, p.args, p.id);
      else if (p.type == PacketType::Ack)
        (void)encodeAck(p.nsp, p.id, p.args);
    }
    return 0;
  }

  // Frames separated by 0x1e; a frame starting with 0x00 is binary.
  Decoder d;
  for (const QByteArray& frame : input.split('\x1e')) {
    Decoder::Status s;
    if (!frame.isEmpty() && frame.at(0) == '\0')
      s = d.addBinary(frame.mid(1));
    else
      s = d.addText(frame);
    if (s == Decoder::Status::Complete) {
      Packet p = d.takePacket();
      if (p.type == PacketType::BinaryEvent) (void)encodeEvent(p.nsp, p.event, p.args, p.id);
    }
  }
  return 0;
}
