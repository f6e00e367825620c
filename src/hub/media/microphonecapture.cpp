/*
 * Runs the chain from capture source to appsink and reports through callbacks. The constructor
 * builds and links the chain but reports no failure itself: it leaves pipeline_ null, and start()
 * turns that into the failure callback. After start(), samples and bus errors arrive on
 * GStreamer's threads, which reach the callbacks through Shared. The destructor stops the pipeline
 * before Shared is released.
 */
#include "hub/media/microphonecapture.h"

#include <gst/app/gstappsink.h>

#include "core/logging.h"
#include "hub/media/gstsupport.h"

namespace pelorin::media {

// State that the GStreamer callbacks reach by raw pointer, so it must outlive the running
// pipeline. The flags are atomic because start() and the bus handler can report from different
// threads.
struct MicrophoneCapture::Shared {
  Callbacks callbacks;
  std::atomic<bool> started{false};
  std::atomic<bool> failed{false};

  void fail(const core::Error& error) {
    // The first failure wins. When a bus error has already reported a refusal, the general error
    // start() reports afterwards is ignored.
    if (failed.exchange(true)) return;
    if (callbacks.failed) callbacks.failed(error);
  }
};

namespace {

// The capture device whose display name is `label`, or nullptr.
GstElement* deviceSource(const QString& label) {
  // No label means no preference; the caller then falls back to autoaudiosrc, as it does when no
  // device matches.
  if (label.isEmpty()) return nullptr;
  GstObjectPtr<GstDeviceMonitor> monitor(gst_device_monitor_new());
  gst_device_monitor_add_filter(monitor.get(), "Audio/Source", nullptr);
  if (!gst_device_monitor_start(monitor.get())) return nullptr;
  GstElement* element = nullptr;
  GList* devices = gst_device_monitor_get_devices(monitor.get());
  // Ends at the first matching device that yields an element, so of two devices with the same name
  // the earlier one is used.
  for (GList* d = devices; d && !element; d = d->next) {
    GCharPtr name(gst_device_get_display_name(GST_DEVICE(d->data)));
    if (name && QString::fromUtf8(name.get()) == label)
      element = gst_device_create_element(GST_DEVICE(d->data), nullptr);
  }
  // The list owns a reference to each device, so both go together; the created element stays
  // valid.
  g_list_free_full(devices, gst_object_unref);
  gst_device_monitor_stop(monitor.get());
  return element;
}

}  // namespace

MicrophoneCapture::MicrophoneCapture(const QString& sourceDescription, const QString& deviceLabel,
                                     const QString& probeName, Callbacks callbacks)
    : shared_(std::make_shared<Shared>()) {
  ensureGstreamer();
  shared_->callbacks = std::move(callbacks);
  GstElement* source = nullptr;
  if (!sourceDescription.isEmpty()) {
    source = binFromDescription(sourceDescription);
  } else {
    source = deviceSource(deviceLabel);
    if (!source) source = makeElement("autoaudiosrc");
  }
  GstElement* convert = makeElement("audioconvert");
  GstElement* resample = makeElement("audioresample");
  GstElement* dspCaps = makeElement("capsfilter");
  GstElement* dsp = makeElement("webrtcdsp");
  GstElement* convertOut = makeElement("audioconvert");
  GstElement* resampleOut = makeElement("audioresample");
  GstElement* outCaps = makeElement("capsfilter");
  GstElement* sink = makeElement("appsink");
  GstElement* all[] = {source, convert, resample, dspCaps, dsp, convertOut, resampleOut, outCaps, sink};
  for (GstElement* e : all) {
    if (e) continue;
    for (GstElement* other : all) {
      // The elements are still floating and in no bin: sinking takes that reference and the unref
      // frees the element. pipeline_ stays null for start() to report.
      if (other) gst_object_unref(gst_object_ref_sink(other));
    }
    return;
  }
  pipeline_ = adoptElement(gst_pipeline_new("microphone"));
  // webrtcdsp works on S16LE at a few fixed rates, so the first converters bring the device's
  // format to 16 kHz mono and the second pair goes down to kRate. Ten milliseconds are 160 samples
  // before and 80 samples, or 160 bytes, after.
  CapsPtr processing(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT, 16000,
                                         "channels", G_TYPE_INT, 1, nullptr));
  CapsPtr out(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT, kRate,
                                  "channels", G_TYPE_INT, 1, "layout", G_TYPE_STRING, "interleaved", nullptr));
  g_object_set(dspCaps, "caps", processing.get(), nullptr);
  g_object_set(outCaps, "caps", out.get(), nullptr);
  // webrtcdsp looks up the echo probe by this name when it starts, so the pipeline holding that
  // probe has to exist by then.
  g_object_set(dsp, "probe", probeName.toLatin1().constData(), "echo-cancel", TRUE, "noise-suppression", TRUE,
               "gain-control", TRUE, nullptr);
  // appsink emits new-sample only when told to. Without sync it hands buffers over as they arrive,
  // and a full queue drops its oldest buffer instead of blocking capture.
  g_object_set(sink, "emit-signals", TRUE, "sync", FALSE, "max-buffers", 8u, "drop", TRUE, nullptr);
  g_signal_connect(sink, "new-sample", G_CALLBACK(&MicrophoneCapture::onSample), shared_.get());
  gst_bin_add_many(GST_BIN(pipeline_.get()), source, convert, resample, dspCaps, dsp, convertOut, resampleOut, outCaps,
                   sink, nullptr);
  if (!gst_element_link_many(source, convert, resample, dspCaps, dsp, convertOut, resampleOut, outCaps, sink,
                             nullptr)) {
    qCWarning(lcHub) << "microphone pipeline could not be linked";
    // The bin owns the elements by now, so releasing the pipeline frees them too.
    pipeline_.reset();
    return;
  }
  BusPtr bus(gst_element_get_bus(pipeline_.get()));
  gst_bus_set_sync_handler(bus.get(), &MicrophoneCapture::onBusMessage, shared_.get(), nullptr);
}

MicrophoneCapture::~MicrophoneCapture() {
  if (!pipeline_) return;
  // Must come before the members are destroyed: going to NULL ends the streaming thread that still
  // uses Shared.
  stopPipeline(pipeline_.get());
}

bool MicrophoneCapture::start(GstClock* clock, GstClockTime baseTime) {
  if (!pipeline_) {
    shared_->fail(core::Error::media(QStringLiteral("no capture pipeline")));
    return false;
  }
  gst_pipeline_use_clock(GST_PIPELINE(pipeline_.get()), clock);
  // With no start time the pipeline keeps the base time given here instead of choosing its own on
  // PLAYING. Pipelines given the same clock and base time agree on running time: base 10 s and
  // clock 12.5 s is 2.5 s in each, which echo cancellation needs to line up both signals.
  gst_element_set_start_time(pipeline_.get(), GST_CLOCK_TIME_NONE);
  gst_element_set_base_time(pipeline_.get(), baseTime);
  if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    shared_->fail(core::Error::media(QStringLiteral("the capture device cannot be opened")));
    return false;
  }
  // True means only that the state change was not refused; the first buffer is what triggers the
  // started callback.
  return true;
}

GstFlowReturn MicrophoneCapture::onSample(GstElement* sink, gpointer data) {
  auto* shared = static_cast<Shared*>(data);
  SamplePtr sample(gst_app_sink_pull_sample(GST_APP_SINK(sink)));
  if (!sample) return GST_FLOW_OK;
  // exchange lets only the first sample through, and started is called before that sample's audio.
  if (!shared->started.exchange(true) && shared->callbacks.started) shared->callbacks.started();
  if (GstBuffer* buffer = gst_sample_get_buffer(sample.get()); buffer && shared->callbacks.audio) {
    // The sample owns the buffer, so a receiver that keeps it past this call needs its own
    // reference.
    shared->callbacks.audio(buffer);
  }
  return GST_FLOW_OK;
}

GstBusSyncReply MicrophoneCapture::onBusMessage(GstBus*, GstMessage* message, gpointer data) {
  auto* shared = static_cast<Shared*>(data);
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    GErrorPtr owned(error);
    // A permission refusal is told apart from other device errors so that the receiver can treat
    // it differently.
    const bool refused =
        error && error->domain == GST_RESOURCE_ERROR && error->code == GST_RESOURCE_ERROR_NOT_AUTHORIZED;
    qCWarning(lcHub).noquote() << "microphone:" << describeError(message);
    shared->fail(refused ? core::Error::refused(QStringLiteral("capture refused"))
                         : core::Error::media(QStringLiteral("capture failed")));
  }
  // Dropping a message in a sync handler leaves its reference to the handler. Nothing is queued,
  // as no one reads this bus.
  gst_message_unref(message);
  return GST_BUS_DROP;
}

}  // namespace pelorin::media
