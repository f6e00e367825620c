// Socket.IO / Engine.IO codec cost per 1 KB JSON event and per binary event.

#include "hub/socketio/engineio_parser.h"
#include "hub/socketio/socketio_parser.h"

#include <benchmark/benchmark.h>
#include <QJsonObject>

using namespace pelorin::sio;

namespace {

// As compact JSON the object is exactly 1024 bytes: the 990 filler characters plus 34 for braces,
// keys, quotes and the two small fields.
QJsonObject payload() {
  QJsonObject o{{"seq", 1}, {"kind", "bench"}};
  o.insert("data", QString(990, QLatin1Char('x')));
  return o;
}

void encodeJsonEvent(benchmark::State& state) {
  const QVariantList args{QVariant(payload())};
  for (auto _ : state) benchmark::DoNotOptimize(encodeEvent("/", "echo", args));
}
BENCHMARK(encodeJsonEvent);

// The same event as a QVariantMap. The conversion happens once before the loop, so its cost is not
// in the timing.
void encodeMapEvent(benchmark::State& state) {
  const QVariantList args{payload().toVariantMap()};
  for (auto _ : state) benchmark::DoNotOptimize(encodeEvent("/", "echo", args));
}
BENCHMARK(encodeMapEvent);

void decodeJsonEvent(benchmark::State& state) {
  const QByteArray frame = eio::encodeTextFrame(
      eio::Packet::text(eio::PacketType::Message, encodeEvent("/", "echo", {QVariant(payload())}).text));
  Decoder d;
  for (auto _ : state) {
    auto p = eio::decodeTextFrame(frame);
    d.addText(p->data);
    benchmark::DoNotOptimize(d.takePacket());
  }
}
BENCHMARK(decodeJsonEvent);

void decodeBinaryEvent(benchmark::State& state) {
  // The event is encoded once outside the loop. Its byte array travels as an attachment beside the
  // text, so the decoder needs the text first and the attachment second before the packet is
  // taken.
  const auto enc = encodeEvent("/", "frame", {QByteArray(32 * 1024, 'j')});
  Decoder d;
  for (auto _ : state) {
    d.addText(enc.text);
    d.addBinary(enc.attachments.first());
    benchmark::DoNotOptimize(d.takePacket());
  }
}
BENCHMARK(decodeBinaryEvent);

void pollingPayload(benchmark::State& state) {
  QList<eio::Packet> packets;
  // Sixteen events are encoded beforehand, so the loop times just the joining and splitting of a
  // payload.
  for (int i = 0; i < 16; ++i)
    packets.append(eio::Packet::text(eio::PacketType::Message, encodeEvent("/", "echo", {QVariant(payload())}).text));
  for (auto _ : state) {
    const QByteArray body = eio::encodePayload(packets);
    benchmark::DoNotOptimize(eio::decodePayload(body));
  }
}
BENCHMARK(pollingPayload);

}  // namespace

BENCHMARK_MAIN();
