// Cost of decoding one telemetry message, in each of the four spellings the robots use, beside a
// bare QJsonDocument::fromJson of the same text measured in the same run. Two figures per
// spelling: the decoder alone (decodeTelemetry of the value the Socket.IO client delivers), and the
// whole receive path (the Socket.IO packet decoded, then decodeTelemetry). The share of one core
// at 50 messages per second follows from the whole path.
//
//   bench_hub_telemetry [messages per round=20000] [rounds=5]
#include <QCoreApplication>
#include <QJsonDocument>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "hub/socketio/socketio_parser.h"
#include "hub/telemetrysnapshot.h"

using namespace pelorin;

namespace {

// The four spellings as the fleet simulator's robots send them, with the robot model they carry.
const char* const kExtras = R"("drive":{"forward":60,"reverse":0,"left":0,"right":0},"brake":false,)"
                            R"("lights":{"headlight_1":50,"headlight_2":0,"auxlight_1":false,"auxlight_2":false},)"
                            R"("servo":{"angle":90},"camera":{"stream_fps":29,"framesize":"5"},)"
                            R"("audio":{"speaker_output_volume_percent":20})";

struct Spelling {
  const char* name;
  QByteArray json;
};

std::vector<Spelling> spellings() {
  const QByteArray extras(kExtras);
  return {
      {"flat", R"({"brontal_id":"BR-0001","seq":1234,"temperature_c":33.4,"current_a":1.25,"voltage_v":12.1,)"
               R"("uptime_ms":5123456,"network_connected":true,"wifi_rssi_dbm":-57,"battery_percent":86.9,)" +
                   extras + "}"},
      {"nested", R"({"robot_id":"BR-0002","seq":1234,"telemetry":{"temp":31.9,"power":{"current_a":0.35},)"
                 R"("battery":{"voltage":11.6,"percent":40},"system":{"uptime_ms":61000},)"
                 R"("wifi":{"connected":true,"rssi":-66}},)" +
                     extras + "}"},
      {"camel", R"({"brontalId":"BR-0003","seq":1234,"metrics":{"bodyTemperature":30.2,"currentAmps":0.5,)"
                R"("vbat":12.4,"uptimeMs":777,"wifiConnected":true,"wifiRssiDbm":-40,"batteryLevel":93.5},)" +
                    extras + "}"},
      {"segments", R"({"robotId":"BR-0004","seq":1234,"data":{"core_temperature":"33.1","amps":"0.52",)"
                   R"("battery":{"voltage_v":11.9,"segments":7},"system":{"uptimeMs":77},)"
                   R"("network":{"connected":"1","rssi_dbm":-71}},)" +
                       extras + "}"},
  };
}

// Mean microseconds per call of `op` over `count` calls (after a warm-up), timed in batches.
double perCall(int count, const std::function<void()>& op) {
  for (int i = 0; i < count / 10; ++i) op();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) op();
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::micro>(end - start).count() / count;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int count = argc > 1 ? std::max(100, std::atoi(argv[1])) : 20000;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::printf("%d messages per measurement, %d rounds (medians over the rounds)\n", count, rounds);
  std::printf("%-9s %8s %14s %14s %10s %16s %10s %14s\n", "spelling", "bytes", "fromJson (us)", "decode (us)",
              "decode/ref", "packet+dec (us)", "path/ref", "50 Hz (% core)");

  volatile qsizetype sink = 0;
  for (const Spelling& s : spellings()) {
    const QVariant value = QJsonDocument::fromJson(s.json).object().toVariantMap();
    const QByteArray packet = "2[\"brontal_telemetry\"," + s.json + "]";
    std::vector<double> ref, dec, path;
    for (int round = 0; round < rounds; ++round) {
      // Interleaved so that a busy moment of the shared machine falls on all three alike.
      ref.push_back(perCall(count, [&] { sink = sink + QJsonDocument::fromJson(s.json).object().size(); }));
      dec.push_back(perCall(count, [&] { sink = sink + hub::decodeTelemetry(value).robotIds.size(); }));
      path.push_back(perCall(count, [&] {
        sio::Decoder d;
        if (d.addText(packet) != sio::Decoder::Status::Complete) std::abort();
        const sio::Packet p = d.takePacket();
        sink = sink + hub::decodeTelemetry(p.args.value(0)).robotIds.size();
      }));
    }
    const double r = median(ref), d = median(dec), p = median(path);
    std::printf("%-9s %8lld %14.2f %14.2f %9.2fx %16.2f %9.2fx %14.4f\n", s.name, static_cast<long long>(s.json.size()),
                r, d, d / r, p, p / r, p * 50 / 1e6 * 100);
  }
  return 0;
}
