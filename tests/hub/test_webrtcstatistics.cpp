// Reading the video's figures out of webrtcbin's "get-stats" reply: with bundling every stream
// reports the same kind, so the picture's stream is told apart by its RTP source's clock and size.
#include <QtTest>

#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include "hub/media/webrtcstatistics.h"

using namespace pelorin::media;

namespace {

// One row's made-up inbound stream. The id becomes the report's field name in the reply, so two
// streams with the same id would leave just the later one.
struct Inbound {
  const char* id;
  int clockRate;
  guint64 received;
  gint64 lost;
  guint64 bytes;
};

// A reply as webrtcbin builds it: one field per report, each a structure with its type, an
// inbound stream's carrying its RTP source's statistics.
GstStructure* reply(const QList<Inbound>& streams, double roundTripS) {
  GstStructure* out = gst_structure_new_empty("application/x-webrtc-stats");
  for (const Inbound& s : streams) {
    GstStructure* source =
        gst_structure_new("application/x-rtp-source-stats", "clock-rate", G_TYPE_INT, s.clockRate, nullptr);
    GstStructure* report = gst_structure_new(
        "inbound-rtp", "type", GST_TYPE_WEBRTC_STATS_TYPE, GST_WEBRTC_STATS_INBOUND_RTP, "packets-received",
        G_TYPE_UINT64, s.received, "packets-lost", G_TYPE_INT64, s.lost, "bytes-received", G_TYPE_UINT64, s.bytes,
        "gst-rtpsource-stats", GST_TYPE_STRUCTURE, source, nullptr);
    gst_structure_set(out, s.id, GST_TYPE_STRUCTURE, report, nullptr);
    // Setting a boxed structure stores a copy, so the report and its source are still owned here
    // and are freed on each pass.
    gst_structure_free(report);
    gst_structure_free(source);
  }
  GstStructure* remote =
      gst_structure_new("remote-inbound-rtp", "type", GST_TYPE_WEBRTC_STATS_TYPE, GST_WEBRTC_STATS_REMOTE_INBOUND_RTP,
                        "round-trip-time", G_TYPE_DOUBLE, roundTripS, nullptr);
  gst_structure_set(out, "remote-inbound", GST_TYPE_STRUCTURE, remote, nullptr);
  gst_structure_free(remote);
  // The caller owns the reply and has to free it.
  return out;
}

}  // namespace

// The test data columns carry QList<Inbound> through QVariant, which needs the element type known
// to Qt. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Inbound)

class TestWebRtcStatistics : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { gst_init(nullptr, nullptr); }

  void videoStreamAmongTheBundledOnes_data() {
    QTest::addColumn<QList<Inbound>>("streams");
    const Inbound video{"video", 90000, 4000, 0, 4'000'000};
    // Shares the 90000 clock with the video, so only size tells the two apart: 3 packets against
    // 4000. Its 2 lost packets would also show in packetsLost, expected to be 0, if it were picked
    // or added in.
    const Inbound retransmissions{"rtx", 90000, 3, 2, 3000};
    const Inbound audio{"audio", 8000, 1500, 1, 240'000};
    QTest::newRow("video then audio") << QList<Inbound>{video, audio};
    QTest::newRow("audio then video") << QList<Inbound>{audio, video};
    QTest::newRow("retransmissions after the video") << QList<Inbound>{audio, video, retransmissions};
    QTest::newRow("retransmissions before the video") << QList<Inbound>{retransmissions, audio, video};
  }
  void videoStreamAmongTheBundledOnes() {
    QFETCH(QList<Inbound>, streams);
    GstStructure* r = reply(streams, 0.012);
    const auto figures = videoStatistics(r);
    // Freed before the checks: the figures have to stand on their own, without pointing into the
    // reply.
    gst_structure_free(r);
    QCOMPARE(figures.packetsReceived, std::optional<std::int64_t>(4000));
    QCOMPARE(figures.packetsLost, std::optional<std::int64_t>(0));
    QCOMPARE(figures.bytesReceived, std::optional<std::int64_t>(4'000'000));
    QCOMPARE(figures.audioPacketsReceived, std::optional<std::int64_t>(1500));
    // The reply gives seconds and the figure is in milliseconds: 0.012 becomes 12.0, compared with
    // a tolerance because of the floating-point conversion.
    QVERIFY(figures.roundTripMs && qAbs(*figures.roundTripMs - 12.0) < 1e-9);
  }

  // Without a stream at 90000 the video's figures stay empty rather than zero, while the audio's
  // 10 packets are still counted. A null reply is accepted too and gives an empty figure.
  void nothingOnTheVideoClock() {
    GstStructure* r = reply({{"audio", 8000, 10, 0, 1600}}, 0.02);
    const auto figures = videoStatistics(r);
    gst_structure_free(r);
    QVERIFY(!figures.packetsReceived);
    QCOMPARE(figures.audioPacketsReceived, std::optional<std::int64_t>(10));
    QVERIFY(!videoStatistics(nullptr).packetsReceived);
  }
};

QTEST_GUILESS_MAIN(TestWebRtcStatistics)
#include "test_webrtcstatistics.moc"
