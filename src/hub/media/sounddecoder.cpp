/*
 * Turns the bytes of one sound file into PCM held in memory. The constructor builds the pipeline,
 * start() feeds it the whole input at once, and onSample() gathers the decoded chunks until
 * onBusMessage() sees the end of the stream or an error. These callbacks run on GStreamer's
 * threads and share one state behind a mutex. The outcome goes through finish(), where only the
 * first call counts.
 */
#include "hub/media/sounddecoder.h"

#include <QMutex>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

#include "core/logging.h"
#include "hub/media/gstsupport.h"

namespace pelorin::media {

struct SoundDecoder::Shared {
  std::function<void(QByteArray)> done;
  std::function<void()> failed;
  QMutex mutex;
  QByteArray pcm;
  bool finished = false;

  // An error, an overlong sound and a failed start can each report the end, so later calls return
  // at once. The callbacks run after the lock is released and cannot deadlock on it. An end of
  // stream without any PCM counts as a failure.
  void finish(bool ok) {
    QByteArray out;
    {
      QMutexLocker lock(&mutex);
      if (finished) return;
      finished = true;
      out = std::move(pcm);
    }
    if (ok && !out.isEmpty()) {
      done(std::move(out));
    } else {
      failed();
    }
  }
};

SoundDecoder::SoundDecoder(QByteArray encoded, std::function<void(QByteArray)> done, std::function<void()> failed)
    : shared_(std::make_shared<Shared>()), encoded_(std::move(encoded)) {
  ensureGstreamer();
  shared_->done = std::move(done);
  shared_->failed = std::move(failed);
  GstElement* source = makeElement("appsrc");
  GstElement* decode = makeElement("decodebin");
  GstElement* convert = makeElement("audioconvert");
  GstElement* resample = makeElement("audioresample");
  GstElement* caps = makeElement("capsfilter");
  GstElement* sink = makeElement("appsink");
  GstElement* all[] = {source, decode, convert, resample, caps, sink};
  for (GstElement* e : all) {
    if (e) continue;
    // The elements belong to no bin yet, so they are freed here: sinking the floating reference
    // makes it an ordinary one that the unref drops. pipeline_ stays null, and start() then
    // reports the failure.
    for (GstElement* other : all) {
      if (other) gst_object_unref(gst_object_ref_sink(other));
    }
    return;
  }
  pipeline_ = adoptElement(gst_pipeline_new("sound-decoder"));
  CapsPtr pcm(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT, kRate,
                                  "channels", G_TYPE_INT, 1, "layout", G_TYPE_STRING, "interleaved", nullptr));
  g_object_set(caps, "caps", pcm.get(), nullptr);
  g_object_set(source, "format", GST_FORMAT_BYTES, nullptr);
  g_object_set(sink, "emit-signals", TRUE, "sync", FALSE, nullptr);
  g_signal_connect(sink, "new-sample", G_CALLBACK(&SoundDecoder::onSample), shared_.get());
  // decodebin has no output pad until it has recognised the data, so its link to the converter is
  // made in onPadAdded().
  g_signal_connect(decode, "pad-added", G_CALLBACK(&SoundDecoder::onPadAdded), convert);
  gst_bin_add_many(GST_BIN(pipeline_.get()), source, decode, convert, resample, caps, sink, nullptr);
  if (!gst_element_link(source, decode) || !gst_element_link_many(convert, resample, caps, sink, nullptr)) {
    pipeline_.reset();
    return;
  }
  source_ = source;
  BusPtr bus(gst_element_get_bus(pipeline_.get()));
  gst_bus_set_sync_handler(bus.get(), &SoundDecoder::onBusMessage, shared_.get(), nullptr);
}

SoundDecoder::~SoundDecoder() {
  if (!pipeline_) return;
  // This has to happen before the members go: shared_ and encoded_ are declared after pipeline_
  // and so are destroyed before it, while the pipeline works with plain pointers to both.
  stopPipeline(pipeline_.get());
}

void SoundDecoder::start() {
  if (!pipeline_ || encoded_.isEmpty() || encoded_.size() > kMaxInputBytes) {
    shared_->finish(false);
    return;
  }
  // The bytes stay with this object until the pipeline is stopped.
  GstBuffer* buffer = gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, encoded_.data(), encoded_.size(), 0,
                                                  encoded_.size(), nullptr, nullptr);
  g_object_set(source_, "size", gint64(encoded_.size()), nullptr);
  gst_app_src_push_buffer(GST_APP_SRC(source_), buffer);
  gst_app_src_end_of_stream(GST_APP_SRC(source_));
  if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) shared_->finish(false);
}

void SoundDecoder::onPadAdded(GstElement*, GstPad* pad, gpointer convert) {
  PadPtr sinkPad(gst_element_get_static_pad(GST_ELEMENT(convert), "sink"));
  if (gst_pad_is_linked(sinkPad.get())) return;
  CapsPtr caps(gst_pad_query_caps(pad, nullptr));
  const GstStructure* s = caps && gst_caps_get_size(caps.get()) > 0 ? gst_caps_get_structure(caps.get(), 0) : nullptr;
  // The first audio pad gets the converter; other streams, such as a picture or a second track,
  // stay unconnected.
  if (!s || !g_str_has_prefix(gst_structure_get_name(s), "audio/")) return;
  gst_pad_link(pad, sinkPad.get());
}

GstFlowReturn SoundDecoder::onSample(GstElement* sink, gpointer data) {
  auto* shared = static_cast<Shared*>(data);
  SamplePtr sample(gst_app_sink_pull_sample(GST_APP_SINK(sink)));
  GstBuffer* buffer = sample ? gst_sample_get_buffer(sample.get()) : nullptr;
  if (!buffer) return GST_FLOW_OK;
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_FLOW_ERROR;
  bool tooLong = false;
  {
    QMutexLocker lock(&shared->mutex);
    // The chunk that would pass the limit is not added: kMaxPcmBytes is 8000 * 2 * 120 =
    // 1,920,000, and a sound of exactly that many bytes is still accepted.
    tooLong = shared->pcm.size() + qsizetype(map.size) > kMaxPcmBytes;
    if (!tooLong) shared->pcm.append(reinterpret_cast<const char*>(map.data), qsizetype(map.size));
  }
  gst_buffer_unmap(buffer, &map);
  if (tooLong) {
    qCWarning(lcHub) << "sound file longer than" << kMaxPcmBytes / (kRate * 2) << "s";
    // finish() locks the same mutex, so it is called only after the block above has released it.
    shared->finish(false);
    return GST_FLOW_EOS;
  }
  return GST_FLOW_OK;
}

GstBusSyncReply SoundDecoder::onBusMessage(GstBus*, GstMessage* message, gpointer data) {
  auto* shared = static_cast<Shared*>(data);
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
      shared->finish(true);
      break;
    case GST_MESSAGE_ERROR:
      qCWarning(lcHub).noquote() << "sound file:" << describeError(message);
      shared->finish(false);
      break;
    default:
      break;
  }
  gst_message_unref(message);
  return GST_BUS_DROP;
}

}  // namespace pelorin::media
