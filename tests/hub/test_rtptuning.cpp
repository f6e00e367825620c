// The RTP tuning of the GStreamer peer on real GStreamer elements: the jitter buffer of the chosen
// payload type asks for lost packets again, whatever was set on it when it was made, and the RTP
// session's RTCP timing follows the settings.
#include <QtTest>

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include "hub/media/gstref.h"
#include "hub/media/rtptuning.h"

using namespace pelorin::media;

namespace {

// One RTP packet (version 2) of payload type `pt` with a few bytes of payload.
GstBuffer* rtpPacket(int pt) {
  const guint8 bytes[16] = {0x80, guint8(pt), 0x00, 0x01, 0, 0, 0, 1, 0x12, 0x34, 0x56, 0x78, 1, 2, 3, 4};
  return gst_buffer_new_memdup(bytes, sizeof bytes);
}

}  // namespace

class TestRtpTuning : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { gst_init(nullptr, nullptr); }

  void retransmissionFollowsThePayloadType_data() {
    QTest::addColumn<int>("payloadType");
    QTest::addColumn<bool>("retransmission");
    QTest::newRow("the video's") << 96 << true;
    QTest::newRow("another stream's") << 8 << false;
  }
  void retransmissionFollowsThePayloadType() {
    QFETCH(int, payloadType);
    QFETCH(bool, retransmission);
    ElementPtr pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("tuning"))));
    RtpTuning tuning;
    tuning.retransmittedPayloadType = 96;
    applyRtpTuning(pipeline.get(), tuning);
    // Made inside a bin of the pipeline later, as webrtcbin makes its jitter buffers, and set up
    // against retransmission as webrtcbin 1.22 leaves a bundled one.
    GstElement* inner = gst_bin_new("inner");
    gst_bin_add(GST_BIN(pipeline.get()), inner);
    GstElement* source = gst_element_factory_make("appsrc", nullptr);
    GstElement* jitter = gst_element_factory_make("rtpjitterbuffer", nullptr);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    QVERIFY(source && jitter && sink);
    CapsPtr caps(gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "video", "clock-rate", G_TYPE_INT,
                                     90000, "payload", G_TYPE_INT, payloadType, nullptr));
    g_object_set(source, "caps", caps.get(), "format", GST_FORMAT_TIME, "is-live", TRUE, "do-timestamp", TRUE, nullptr);
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(inner), source, jitter, sink, nullptr);
    QVERIFY(gst_element_link_many(source, jitter, sink, nullptr));
    g_object_set(jitter, "do-retransmission", FALSE, "latency", 0u, nullptr);
    QCOMPARE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE, false);
    QCOMPARE(gst_app_src_push_buffer(GST_APP_SRC(source), rtpPacket(payloadType)), GST_FLOW_OK);
    // Once the packet is through, the jitter buffer has been set up for good.
    auto delivered = [sink] {
      GstSample* sample = nullptr;
      g_object_get(sink, "last-sample", &sample, nullptr);
      if (sample) gst_sample_unref(sample);
      return sample != nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(delivered(), 5000);
    gboolean on = !retransmission;
    g_object_get(jitter, "do-retransmission", &on, nullptr);
    QCOMPARE(bool(on), retransmission);
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  }

  void rtcpTimingOfTheSession() {
    ElementPtr pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("tuning"))));
    RtpTuning tuning;
    tuning.rtcpMinIntervalMs = 100;
    tuning.rtcpBitsPerSecond = 100000;
    applyRtpTuning(pipeline.get(), tuning);
    GstElement* inner = gst_bin_new("inner");
    gst_bin_add(GST_BIN(pipeline.get()), inner);
    GstElement* session = gst_element_factory_make("rtpsession", nullptr);
    QVERIFY(session);
    gst_bin_add(GST_BIN(inner), session);
    GObject* internal = nullptr;
    g_object_get(session, "internal-session", &internal, nullptr);
    QVERIFY(internal);
    guint64 interval = 0;
    double fraction = 0;
    g_object_get(internal, "rtcp-min-interval", &interval, "rtcp-fraction", &fraction, nullptr);
    g_object_unref(internal);
    QCOMPARE(interval, guint64(100) * GST_MSECOND);
    QCOMPARE(fraction, 100000.0);
  }
};

QTEST_GUILESS_MAIN(TestRtpTuning)
#include "test_rtptuning.moc"
