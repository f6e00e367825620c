/*
 * Plays buffers pushed from another pipeline through an appsrc, an echo probe, a mute switch and
 * the sink. The constructor leaves pipeline_, source_ and volume_ null when the chain cannot be
 * built; setMuted() and push() then do nothing and start() reports the failure. Failures from
 * start() and from the bus meet in fail(), which calls onFailure_ once, on whichever thread came
 * first.
 */
#include "hub/media/robotaudiooutput.h"

#include <gst/app/gstappsrc.h>

#include "core/logging.h"
#include "hub/media/gstsupport.h"

namespace pelorin::media {

RobotAudioOutput::RobotAudioOutput(const QString& probeName, const QString& sinkDescription,
                                   std::function<void()> onFailure)
    : onFailure_(std::move(onFailure)) {
  ensureGstreamer();
  pipeline_ = adoptElement(gst_pipeline_new("robot-audio"));
  source_ = makeElement("appsrc", "robot-audio-in");
  GstElement* probe = makeElement("webrtcechoprobe", probeName.toLatin1().constData());
  volume_ = makeElement("volume");
  GstElement* convert = makeElement("audioconvert");
  GstElement* resample = makeElement("audioresample");
  GstElement* sink =
      sinkDescription.isEmpty() ? makeElement("autoaudiosink", "robot-audio-out") : binFromDescription(sinkDescription);
  GstElement* all[] = {source_, probe, volume_, convert, resample, sink};
  for (GstElement* e : all) {
    if (e) continue;
    for (GstElement* other : all) {
      if (other) gst_object_unref(gst_object_ref_sink(other));
    }
    // These pointers are borrowed from the pipeline or just freed, so they are cleared to keep
    // push() and setMuted() off dead elements.
    source_ = volume_ = nullptr;
    pipeline_.reset();
    return;
  }
  CapsPtr caps(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT, kRate,
                                   "channels", G_TYPE_INT, 1, "layout", G_TYPE_STRING, "interleaved", nullptr));
  // The queue holds half a second: kRate samples of 2 bytes, halved, so 16000 bytes if the rate
  // were 16000. The cast matters because g_object_set reads a 64-bit value from its variable
  // arguments.
  g_object_set(source_, "caps", caps.get(), "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE,
               "max-bytes", guint64(kRate * 2 / 2), "leaky-type", 2 /* downstream: drop the oldest */, nullptr);
  // Starts silent until setMuted(false). The probe sits ahead of the volume element, so it
  // receives the audio before muting.
  g_object_set(volume_, "mute", TRUE, nullptr);
  gst_bin_add_many(GST_BIN(pipeline_.get()), source_, probe, volume_, convert, resample, sink, nullptr);
  if (!gst_element_link_many(source_, probe, volume_, convert, resample, sink, nullptr)) {
    qCWarning(lcHub) << "robot audio output could not be linked";
    pipeline_.reset();
    source_ = volume_ = nullptr;
    return;
  }
  BusPtr bus(gst_element_get_bus(pipeline_.get()));
  // The handler gets this object's address, so the destructor has to remove it through
  // stopPipeline.
  gst_bus_set_sync_handler(bus.get(), &RobotAudioOutput::onBusMessage, this, nullptr);
}

RobotAudioOutput::~RobotAudioOutput() {
  if (!pipeline_) return;
  stopPipeline(pipeline_.get());
}

bool RobotAudioOutput::start(GstClock* clock, GstClockTime baseTime) {
  if (!pipeline_) {
    fail();
    return false;
  }
  gst_pipeline_use_clock(GST_PIPELINE(pipeline_.get()), clock);
  // Clearing the start time keeps the pipeline from replacing the base time set next, so its
  // running time matches other pipelines given the same pair.
  gst_element_set_start_time(pipeline_.get(), GST_CLOCK_TIME_NONE);
  gst_element_set_base_time(pipeline_.get(), baseTime);
  if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    fail();
    return false;
  }
  return true;
}

void RobotAudioOutput::setMuted(bool muted) {
  if (volume_) g_object_set(volume_, "mute", muted ? TRUE : FALSE, nullptr);
}

void RobotAudioOutput::push(GstBuffer* buffer) {
  // After a failure buffers are discarded rather than queued for a broken sink.
  if (!source_ || failed_->load()) return;
  // The buffer's own times belong to the other pipeline; this one stamps on arrival.
  GstBuffer* copy = gst_buffer_copy(buffer);
  // Clearing both times on the copy lets do-timestamp fill them in and leaves the caller's buffer
  // unchanged. The copy shares the sample memory, and the push takes ownership of it.
  GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
  gst_app_src_push_buffer(GST_APP_SRC(source_), copy);
}

void RobotAudioOutput::fail() {
  // One broken device can post several errors; only the first gets past here.
  if (failed_->exchange(true)) return;
  if (onFailure_) onFailure_();
}

GstBusSyncReply RobotAudioOutput::onBusMessage(GstBus*, GstMessage* message, gpointer data) {
  auto* self = static_cast<RobotAudioOutput*>(data);
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    qCWarning(lcHub).noquote() << "robot audio output:" << describeError(message);
    self->fail();
  }
  // The handler owns a message it drops, whatever its type, and must release it.
  gst_message_unref(message);
  return GST_BUS_DROP;
}

}  // namespace pelorin::media
