/*
 * Turns the path of a clip into one plain record that a test can compare with its expectations.
 * readBack() makes two passes over the file, and the callbacks of the second write into the same
 * record as the first. It blocks until the clip ends, fails or runs out of time, and stops the
 * pipeline before returning. GStreamer has to be initialised beforehand, as readBack() does not do
 * it.
 */
#pragma once

// A recorded clip read back with GStreamer: the discoverer's duration and streams, then
// matroskademux for the video track's frame count and the subtitle entries with their times.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <gst/app/gstappsink.h>
#include <gst/pbutils/pbutils.h>

#include "hub/media/gstref.h"
#include "hub/media/gstsupport.h"

namespace {

// The defaults describe a clip of which nothing could be read. On a timeout playable stays false
// and error stays empty.
struct Readback {
  bool playable = false;  // reached the end without an error
  QString error;
  std::int64_t durationNs = -1;  // the discoverer's
  QStringList streams;           // the discoverer's stream caps names
  int videoFrames = 0;
  QList<QPair<GstClockTime, QString>> subtitles;
};

// The file through the discoverer, then through matroskademux to count and read its entries.
Readback readBack(const QString& path) {
  Readback r;
  GError* error = nullptr;
  GstDiscoverer* discoverer = gst_discoverer_new(10 * GST_SECOND, &error);
  if (error) g_error_free(error);
  const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
  if (GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri.constData(), nullptr)) {
    r.durationNs = std::int64_t(gst_discoverer_info_get_duration(info));
    GList* streams = gst_discoverer_info_get_stream_list(info);
    for (GList* s = streams; s; s = s->next) {
      GstCaps* caps = gst_discoverer_stream_info_get_caps(GST_DISCOVERER_STREAM_INFO(s->data));
      if (caps) {
        r.streams << QString::fromUtf8(gst_structure_get_name(gst_caps_get_structure(caps, 0)));
        gst_caps_unref(caps);
      }
    }
    gst_discoverer_stream_info_list_free(streams);
    g_object_unref(info);
  }
  g_object_unref(discoverer);

  // The branches name the first video and first subtitle track. Each has its own queue, so neither
  // holds up the other, and sync=false reads at full speed instead of playback speed.
  const QString description = QStringLiteral(
                                  "filesrc location=\"%1\" ! matroskademux name=d d.video_0 ! queue ! fakesink name=v "
                                  "signal-handoffs=true sync=false d.subtitle_0 ! queue ! appsink name=t sync=false")
                                  .arg(path);
  pelorin::media::ElementPtr pipeline(
      pelorin::media::adoptElement(gst_parse_launch(description.toUtf8().constData(), nullptr)));
  if (!pipeline) return r;
  GstElement* v = gst_bin_get_by_name(GST_BIN(pipeline.get()), "v");
  GstElement* t = gst_bin_get_by_name(GST_BIN(pipeline.get()), "t");
  // The handoff fires once per buffer, on a streaming thread, so the count is final only once the
  // pipeline has stopped.
  g_signal_connect(v, "handoff",
                   G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad*, gpointer n) { ++*static_cast<int*>(n); }),
                   &r.videoFrames);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = +[](GstAppSink* sink, gpointer data) -> GstFlowReturn {
    GstSample* sample = gst_app_sink_pull_sample(sink);
    GstBuffer* b = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (gst_buffer_map(b, &map, GST_MAP_READ)) {
      static_cast<Readback*>(data)->subtitles
          << qMakePair(GST_BUFFER_PTS(b), QString::fromUtf8(reinterpret_cast<const char*>(map.data), int(map.size)));
      gst_buffer_unmap(b, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  };
  gst_app_sink_set_callbacks(GST_APP_SINK(t), &callbacks, &r, nullptr);
  gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
  pelorin::media::BusPtr bus(gst_element_get_bus(pipeline.get()));
  // A null message means that 20 seconds passed without end or error.
  GstMessage* m =
      gst_bus_timed_pop_filtered(bus.get(), 20 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  if (m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS) r.playable = true;
  if (m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) r.error = pelorin::media::describeError(m);
  if (m) gst_message_unref(m);
  // Going to NULL ends the streaming threads, so no callback touches r after this. The two named
  // elements carry references of their own, released below.
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  gst_object_unref(v);
  gst_object_unref(t);
  return r;
}

}  // namespace
