// The console's media path for the audio/video benchmark (bench/av/run.sh) and the README
// screenshot: Socket.IO client, signalling stand-in, AvSession, the GStreamer peer and the video
// widget in a window. Prints one JSON object with its figures; reads the stamp that the simulator
// burns into each frame (tools/fleetsim/fleetsim/stamp.py) from every painted frame.
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

#include "core/clock.h"
#include "hub/avsession.h"
#include "hub/media/cliprecorder.h"
#include "hub/media/gstmediapeer.h"
#include "hub/media/mediatap.h"
#include "hub/media/videoframeslot.h"
#include "hub/media/videowidget.h"
#include "hub/siomediasignalling.h"
#include "hub/socketio/client.h"
#include "hub/socketio/linger.h"

using namespace pelorin;

namespace {

// One bit per block: 4 marker bits, 40 bits of milliseconds, 24 bits of counter and 4 check bits
// make 72. The bit ranges in readStamp must add up to this number.
constexpr int kStampBlocks = 72;

// Every time in this program is on this clock, so that painted, arrival, offer and click times can
// be subtracted from each other.
std::int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// User plus system time of the whole process, all threads included, so the decoder's threads count
// too and a percentage built from it can pass 100: 15 CPU seconds over a 10 s window give 150.
double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double residentMb() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n')) {
    // The kernel writes the value in kB after padding: "VmRSS:   20480 kB" is trimmed, split at
    // the space and gives 20480 / 1024 = 20.0.
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
  }
  return -1;
}

// The stamp's milliseconds from a painted frame (RGB32, 1:1), or -1.
qint64 readStamp(const QImage& image) {
  // The block edge follows the width, rounded down to an even number and never below 8: 1280 wide
  // gives 16, 720 wide gives 9 and then 8. Pictures narrower than 72 * 8 = 576 pixels, and null
  // images, are turned away before a pixel is read.
  const int size = std::max(8, (image.width() / 80) / 2 * 2);
  if (image.height() < size || image.width() < kStampBlocks * size) return -1;
  const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(size / 2));
  int bits[kStampBlocks];
  // Sampling the centre of each block, on the row through the middle of the blocks, keeps clear of
  // the edges, which video compression blurs.
  for (int i = 0; i < kStampBlocks; ++i) bits[i] = qGreen(row[i * size + size / 2]) > 128 ? 1 : 0;
  // The marker 1010 rejects most frames without a stamp early; the check below catches damaged
  // bits.
  if (bits[0] != 1 || bits[1] != 0 || bits[2] != 1 || bits[3] != 0) return -1;
  quint64 ms = 0, counter = 0, check = 0;
  for (int i = 4; i < 44; ++i) ms = (ms << 1) | bits[i];
  for (int i = 44; i < 68; ++i) counter = (counter << 1) | bits[i];
  for (int i = 68; i < 72; ++i) check = (check << 1) | bits[i];
  const quint64 data = (ms << 24) | counter;
  quint64 sum = 0;
  // The check is the sum of all 16 hex digits of the 64-bit data, modulo 16. With ms = 0x12 and
  // counter = 0x3 the sum is 1 + 2 + 3 = 6, so the last four blocks must read 0110.
  for (int i = 0; i < 16; ++i) sum += (data >> (4 * i)) & 0xF;
  return (sum & 0xF) == check ? qint64(ms) : -1;
}

// Takes a copy, so sorting leaves the caller's list in order. An even count averages the middle
// pair: 4, 1, 3, 2 gives 2.5. An empty list gives -1, which then stands in the JSON as "no
// samples".
double median(QList<double> v) {
  if (v.isEmpty()) return -1;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Passes everything through to the stand-in and notes when the offer went out.
class TimingSignalling final : public hub::MediaSignalling {
 public:
  explicit TimingSignalling(hub::MediaSignalling& inner) : inner_(inner) {
    // Connected before the forwarding below, so the trace line for an event is written before the
    // session reacts to it.
    connect(&inner_, &MediaSignalling::mediaEventReceived, this, [this](const QString& e, const QVariantMap& m) {
      note("in " + e + " " + m.value("type").toString() + " " + m.value("state").toString() +
           (qEnvironmentVariableIntValue("AV_TRACE") > 1 ? m.value("sdp").toString() : QString()));
    });
    connect(&inner_, &MediaSignalling::mediaEventReceived, this, &MediaSignalling::mediaEventReceived);
    connect(&inner_, &MediaSignalling::linkUp, this, &MediaSignalling::linkUp);
    connect(&inner_, &MediaSignalling::linkDown, this, &MediaSignalling::linkDown);
    connect(&inner_, &MediaSignalling::reconnectGaveUp, this, &MediaSignalling::reconnectGaveUp);
    connect(&inner_, &MediaSignalling::robotOnlineChanged, this, &MediaSignalling::robotOnlineChanged);
    connect(&inner_, &MediaSignalling::standbyChanged, this, &MediaSignalling::standbyChanged);
  }
  bool isLinkUp() const override { return inner_.isLinkUp(); }
  bool isRobotOnline() const override { return inner_.isRobotOnline(); }
  bool isStandby() const override { return inner_.isStandby(); }
  void note(const QString& what) {
    // Trace times count from the first offer, so nothing is printed until there is one.
    if (qEnvironmentVariableIsSet("AV_TRACE") && offerNs)
      std::fprintf(stderr, "%8.1f ms %s\n", double(steadyNs() - offerNs) / 1e6, qPrintable(what));
  }
  bool sendMediaEvent(const QString& event, const QVariantMap& payload) override {
    note("out " + event + " " + payload.value("type").toString() + " " +
         payload.value("sdp").toString().left(qEnvironmentVariableIntValue("AV_TRACE") > 1 ? 100000 : 40));
    // Only the first offer sets the time; a later renegotiation must not shorten first_frame_ms.
    // The stamp is taken before the event is passed on, so the cost of sending counts.
    if (event == QLatin1String("video:signal") && payload.value("type") == QVariant("offer") && offerNs == 0) {
      offerNs = steadyNs();
    }
    return inner_.sendMediaEvent(event, payload);
  }
  std::int64_t offerNs = 0;

 private:
  hub::MediaSignalling& inner_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addHelpOption();
  parser.addOptions({
      {"hub", "hub origin", "url"},
      {"token", "access token", "token"},
      {"robot", "robot id", "id", "BR-0001"},
      {"profile", "video profile", "id", "720p30"},
      {"seconds", "measuring window after the first frame", "s", "10"},
      {"clicks", "sound files played for the audio round trip", "n", "5"},
      {"click", "sound file for the audio round trip", "file"},
      {"screenshot", "save the window after the window to this PNG and stop", "file"},
      {"record", "record the session into this folder", "folder"},
      {"frames", "write each painted frame here as it is painted: CLOCK_MONOTONIC ms and stamp ms (-1: none)", "file"},
  });
  parser.process(app);
  const int seconds = parser.value("seconds").toInt();

  sio::ClientOptions o;
  o.url = QUrl(parser.value("hub"));
  o.auth = {{"accessToken", parser.value("token")}};
  o.transports = {sio::TransportKind::WebSocket};
  sio::Client client(o);
  hub::SioMediaSignalling standIn(client, parser.value("robot"));
  TimingSignalling link(standIn);

  // The robot's echo of a played sound: the first loud buffer after each play.
  std::mutex audioMutex;
  // Zero means that no echo is awaited. audioMutex guards this and audioRoundTrips, which the
  // audio tap and the tick handler both touch.
  std::int64_t clickSentNs = 0;
  QList<double> audioRoundTrips;
  media::GstMediaPeer::Options options;
  // The sink throws the sound away but still waits for each buffer's time, so playback keeps its
  // normal pace without a sound device.
  options.audioSink = QStringLiteral("fakesink sync=true");
  // These overrides leave the peer's defaults alone when a variable is unset. One that is set but
  // is not a number reads as 0, which also turns the on/off switches off.
  if (qEnvironmentVariableIsSet("AV_LATENCY"))
    options.jitterBufferLatencyMs = qEnvironmentVariableIntValue("AV_LATENCY");
  if (qEnvironmentVariableIsSet("AV_FASTSTART"))
    options.jitterBufferFastStartPackets = qEnvironmentVariableIntValue("AV_FASTSTART");
  if (qEnvironmentVariableIsSet("AV_RTCP_MS")) options.rtcpMinIntervalMs = qEnvironmentVariableIntValue("AV_RTCP_MS");
  if (qEnvironmentVariableIsSet("AV_RTCP_BPS")) options.rtcpBitsPerSecond = qEnvironmentVariableIntValue("AV_RTCP_BPS");
  if (qEnvironmentVariableIsSet("AV_ICE_TA")) options.iceCheckPacingMs = qEnvironmentVariableIntValue("AV_ICE_TA");
  if (qEnvironmentVariableIsSet("AV_NACK")) options.videoRetransmission = qEnvironmentVariableIntValue("AV_NACK") != 0;
  if (qEnvironmentVariableIsSet("AV_KEYFRAME"))
    options.keyFrameAfterLoss = qEnvironmentVariableIntValue("AV_KEYFRAME") != 0;
  options.robotAudioTap = [&](const std::int16_t* samples, int count, std::int64_t arrivedNs) {
    std::lock_guard lock(audioMutex);
    if (clickSentNs == 0) return;
    for (int i = 0; i < count; ++i) {
      if (std::abs(int(samples[i])) > 4000) {
        audioRoundTrips << double(arrivedNs - clickSentNs) / 1e6;
        // Clearing the time makes the rest of the same sound count for nothing until the next play
        // sets it again.
        clickSentNs = 0;
        return;
      }
    }
  };
  auto tap = std::make_shared<media::RecorderTap>();
  // Declared before the peer and so destroyed after it: the tap holds a bare pointer to the
  // recorder, and the peer's options hold the tap.
  std::unique_ptr<media::ClipRecorder> recorder;
  if (parser.isSet("record")) {
    options.tap = tap;
    media::ClipRecorder::Options r;
    r.folder = parser.value("record");
    r.baseName = QStringLiteral("bench");
    r.minFreeBytes = 0;
    recorder = std::make_unique<media::ClipRecorder>(r);
    tap->setRecorder(recorder.get());
    // From the session's first key frame on: the whole window is recorded.
    if (recorder->start()) {
      std::printf("{\"error\": \"the recording did not start\"}\n");
      return 1;
    }
  }
  media::GstMediaPeer peer(core::SystemClock::instance(), options);

  media::VideoWidget widget;
  widget.setWindowTitle(QStringLiteral("PELORIN // LIVE VIDEO"));
  widget.resize(1280, 720);
  widget.setSource(peer.videoFrames());
  widget.show();

  QFile frames(parser.value("frames"));
  if (parser.isSet("frames") && !frames.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(frames.fileName()));
    return 2;
  }
  QList<double> stampToPainted, appsinkToPainted;
  std::int64_t firstPaintNs = 0, windowStartNs = 0;
  int paintedInWindow = 0;
  double cpuAtStart = 0;
  bool measuring = false;
  widget.setPaintObserver([&](const media::VideoWidget::Painted& p) {
    // The tick handler waits for this time before it opens the window, so it is taken even when
    // nothing else is being recorded.
    if (firstPaintNs == 0) {
      firstPaintNs = p.paintedNs;
      link.note(QStringLiteral("first paint (appsink %1 ms before, frame %2)")
                    .arg(double(p.paintedNs - p.frame.arrivedNs) / 1e6)
                    .arg(p.frame.number));
    }
    // Reading the stamp is skipped when nobody needs it.
    if (!measuring && !frames.isOpen()) return;
    const qint64 ms = readStamp(p.frame.image);
    // Every painted frame, not only the window's (bench/net's outages fall outside it).
    if (frames.isOpen())
      frames.write(QByteArray::number(double(p.paintedNs) / 1e6, 'f', 2) + ' ' + QByteArray::number(ms) + '\n');
    if (!measuring) return;
    ++paintedInWindow;
    appsinkToPainted << double(p.paintedNs - p.frame.arrivedNs) / 1e6;
    // Both are milliseconds of the monotonic clock: painted at 5000.4 with stamp 4950 gives 50.4.
    // A frame with no readable stamp still counts for the frame rate, so stamped_frames can be
    // below the number painted.
    if (ms >= 0) stampToPainted << double(p.paintedNs) / 1e6 - double(ms);
  });

  client.connectToServer();
  double rssBefore = 0;
  std::unique_ptr<hub::AvSession> av;
  QTimer start;
  start.setSingleShot(true);
  // The session starts once the plugins are loaded (GstMediaPeer loads them ahead, once per
  // process), so that the RSS it adds is the session's own.
  QObject::connect(&link, &hub::MediaSignalling::linkUp, &app, [&] { start.start(1500); });
  QObject::connect(&start, &QTimer::timeout, &app, [&] {
    // The link can come up again after a drop and restart the timer; the session already made is
    // kept.
    if (av) return;
    rssBefore = residentMb();
    av = std::make_unique<hub::AvSession>(
        hub::AvSession::Setup{.robotId = parser.value("robot"), .robotMicrophoneRequested = false, .readSound = {}},
        link, peer, core::SystemClock::instance());
    QObject::connect(av.get(), &hub::AvSession::stateChanged, &app, [&](const hub::MediaState& s) {
      link.note(QStringLiteral("state %1 video %2 speaker %3").arg(s.status).arg(s.video).arg(s.speakerReady));
      // Compares with the wanted profile, so further state changes do not ask again once the
      // request has been made.
      if (s.available && av->wantedProfile() != parser.value("profile")) av->setProfile(parser.value("profile"));
    });
  });

  QJsonObject out;
  double rssSession = 0;
  QElapsedTimer total;
  total.start();
  // The UI thread's stalls: how late a 4 ms timer fires, over the window.
  QElapsedTimer sinceBeat;
  double worstStallMs = 0;
  int stallsOver16 = 0;
  QTimer beat;
  beat.setTimerType(Qt::PreciseTimer);
  QObject::connect(&beat, &QTimer::timeout, &app, [&] {
    // A beat that comes 30 ms after the last one is 26 ms late and counts as one stall over 16.
    // The stopwatch restarts outside the window too, or the first beat inside it would carry all
    // the time before.
    const double late = double(sinceBeat.nsecsElapsed()) / 1e6 - 4.0;
    sinceBeat.restart();
    if (!measuring) return;
    worstStallMs = std::max(worstStallMs, late);
    if (late > 16.0) ++stallsOver16;
  });
  sinceBeat.start();
  beat.start(4);
  QTimer tick;
  int clicksLeft = parser.value("clicks").toInt();
  std::int64_t nextClickNs = 0;
  QObject::connect(&tick, &QTimer::timeout, &app, [&] {
    const std::int64_t now = steadyNs();
    // Covers connecting, the start delay and the negotiation together. Once a frame has been
    // painted this limit no longer applies.
    if (total.elapsed() > 60000 && firstPaintNs == 0) {
      out["error"] = "no picture within 60 s";
      tick.stop();
      app.quit();
      return;
    }
    if (firstPaintNs == 0) return;
    // CPU time and memory are read at the moment the window opens, so start-up work stays out of
    // cpu_pct, and rss_session_mb does not show growth during the window.
    if (!measuring && now - firstPaintNs > 2'000'000'000LL) {  // two seconds to settle
      measuring = true;
      windowStartNs = now;
      cpuAtStart = cpuSeconds();
      rssSession = residentMb();
      nextClickNs = now + 1'000'000'000LL;
    }
    if (measuring && clicksLeft > 0 && now >= nextClickNs && parser.isSet("click")) {
      std::lock_guard lock(audioMutex);
      // Set before the sound is played, so that a quick echo finds it. With the defaults the plays
      // fall at about 1, 2.5, 4, 5.5 and 7 s of a 10 s window, which leaves time for the last
      // echo.
      clickSentNs = now;
      --clicksLeft;
      nextClickNs = now + 1'500'000'000LL;
      av->playSound(parser.value("click"));
    }
    if (measuring && now - windowStartNs >= std::int64_t(seconds) * 1'000'000'000LL) {
      // The rates use the time that really passed, since this handler runs only about every 20 ms:
      // 300 frames in 10.02 s are 29.94 per second.
      const double elapsed = double(now - windowStartNs) / 1e9;
      out["first_frame_ms"] = double(firstPaintNs - link.offerNs) / 1e6;
      out["fps"] = paintedInWindow / elapsed;
      out["stamp_to_painted_p50_ms"] = median(stampToPainted);
      out["stamped_frames"] = stampToPainted.size();
      out["appsink_to_painted_p50_ms"] = median(appsinkToPainted);
      out["cpu_pct"] = 100.0 * (cpuSeconds() - cpuAtStart) / elapsed;
      out["rss_before_mb"] = rssBefore;
      out["rss_session_mb"] = rssSession;
      out["ui_stall_max_ms"] = worstStallMs;
      out["ui_stalls_over_16ms"] = stallsOver16;
      out["recording"] = bool(recorder);
      if (recorder) {
        const media::ClipRecorder::Stats st = recorder->stats();
        out["recorded_frames"] = double(st.videoFrames);
        out["recorded_mb"] = double(st.bytes) / 1e6;
        recorder->stop();
      }
      {
        std::lock_guard lock(audioMutex);
        out["audio_rtt_p50_ms"] = median(audioRoundTrips);
        out["audio_rtt_count"] = audioRoundTrips.size();
      }
      // Grabbing and saving come after all figures are taken, so their cost is in none of them.
      if (parser.isSet("screenshot")) widget.grab().save(parser.value("screenshot"));
      tick.stop();
      app.quit();
    }
  });
  tick.start(20);
  app.exec();
  // Printed and flushed before the teardown, so the figures are out however long that takes.
  std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
  std::fflush(stdout);
  // The session goes first, while the link and peer it refers to still exist, and so it is no
  // longer there to react when the connection is closed.
  av.reset();
  client.disconnectFromServer();
  sio::Linger::drain();
  return out.contains("error") ? 1 : 0;
}
