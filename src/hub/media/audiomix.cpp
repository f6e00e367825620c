/*
 * Builds a chain of GStreamer elements that turns silence, microphone and one sound at a time into
 * RTP packets, and adds or removes inputs on it later. Both kinds of input go through addInput and
 * removeInput, which pair an app source with a pad requested from the mixer. Microphone buffers
 * are stamped on arrival, whereas playPcm cuts a whole sound up and queues it at once with times
 * it computes. The microphone pointer is shared with a capture thread under a mutex; the sound
 * pointer has no lock. After a failed construction mixer_ stays null and addInput refuses every
 * input.
 */
#include "hub/media/audiomix.h"

#include <gst/app/gstappsrc.h>

#include "core/logging.h"
#include "hub/media/gstref.h"
#include "hub/media/gstsupport.h"

namespace pelorin::media {

namespace {

constexpr GstClockTime kChunk = 20 * GST_MSECOND;
// 8000 samples of 2 bytes, divided by 50, give 320 bytes for 20 ms. This must match kChunk,
// because playPcm cuts by bytes but stamps by time.
constexpr int kChunkBytes = AudioMix::kRate * 2 / 50;

CapsPtr pcmCaps() {
  return CapsPtr(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT,
                                     AudioMix::kRate, "channels", G_TYPE_INT, 1, "layout", G_TYPE_STRING, "interleaved",
                                     nullptr));
}

}  // namespace

AudioMix::AudioMix(GstBin* pipeline) : pipeline_(pipeline) {
  GstElement* silence = makeElement("audiotestsrc", "mix-silence");
  GstElement* silenceCaps = makeElement("capsfilter");
  GstElement* mixer = makeElement("audiomixer", "mix");
  GstElement* mixCaps = makeElement("capsfilter");
  GstElement* gain = makeElement("volume", "master-gain");
  GstElement* encode = makeElement("alawenc");
  GstElement* pay = makeElement("rtppcmapay");
  GstElement* rtpCaps = makeElement("capsfilter");
  GstElement* all[] = {silence, silenceCaps, mixer, mixCaps, gain, encode, pay, rtpCaps};
  // One missing element gives up the whole mix. Nothing is in the bin yet, so the elements that
  // were made are still ours to free: sinking the floating reference and dropping it does that.
  for (GstElement* e : all) {
    if (e) continue;
    for (GstElement* other : all) {
      if (other) gst_object_unref(gst_object_ref_sink(other));
    }
    return;
  }
  g_object_set(silence, "wave", 4 /* silence */, "is-live", TRUE, "samplesperbuffer", kRate / 50, nullptr);
  g_object_set(silenceCaps, "caps", pcmCaps().get(), nullptr);
  g_object_set(mixCaps, "caps", pcmCaps().get(), nullptr);
  g_object_set(mixer, "output-buffer-duration", guint64(kChunk), nullptr);
  g_object_set(gain, "volume", 1.0, nullptr);
  // Equal minimum and maximum pin every packet to 20 ms, which is 160 bytes of A-law.
  g_object_set(pay, "pt", 8u, "min-ptime", gint64(kChunk), "max-ptime", gint64(kChunk), nullptr);
  CapsPtr rtp(gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "audio", "encoding-name", G_TYPE_STRING,
                                  "PCMA", "payload", G_TYPE_INT, 8, "clock-rate", G_TYPE_INT, kRate, nullptr));
  g_object_set(rtpCaps, "caps", rtp.get(), nullptr);
  gst_bin_add_many(pipeline_, silence, silenceCaps, mixer, mixCaps, gain, encode, pay, rtpCaps, nullptr);
  // The bin owns the elements by now, so a failed link frees nothing here; the members stay null
  // and ok() reports false.
  if (!gst_element_link_many(silence, silenceCaps, mixer, mixCaps, gain, encode, pay, rtpCaps, nullptr)) {
    qCWarning(lcHub) << "outgoing audio mix could not be linked";
    return;
  }
  mixer_ = mixer;
  rtpOut_ = rtpCaps;
}

AudioMix::~AudioMix() = default;

// Returns a borrowed pointer, since the bin owns the source. Null means that nothing was left
// behind in the pipeline.
GstElement* AudioMix::addInput(const char* name, bool timestampOnArrival) {
  if (!mixer_) return nullptr;
  GstElement* source = makeElement("appsrc", name);
  if (!source) return nullptr;
  // A live input with a latency window of its own, so that the mixer can configure its latency.
  g_object_set(source, "caps", pcmCaps().get(), "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp",
               timestampOnArrival ? TRUE : FALSE, "max-bytes", guint64(0), "min-latency", gint64(0), "max-latency",
               gint64(GST_SECOND), nullptr);
  gst_bin_add(pipeline_, source);
  PadPtr src(gst_element_get_static_pad(source, "src"));
  PadPtr sink(gst_element_request_pad_simple(mixer_, "sink_%u"));
  if (!sink || gst_pad_link(src.get(), sink.get()) != GST_PAD_LINK_OK) {
    // A requested pad has to be handed back, or the mixer would go on counting it as an input.
    if (sink) gst_element_release_request_pad(mixer_, sink.get());
    gst_bin_remove(pipeline_, source);
    return nullptr;
  }
  // An element added to a running bin does not follow the bin's state by itself; without this the
  // source would never start.
  gst_element_sync_state_with_parent(source);
  return source;
}

void AudioMix::removeInput(GstElement* source) {
  if (!source) return;
  // The locked state keeps a state change of the pipeline from restarting the source during
  // removal. Going to NULL then ends its streaming thread before the pads are taken apart.
  gst_element_set_locked_state(source, TRUE);
  gst_element_set_state(source, GST_STATE_NULL);
  PadPtr src(gst_element_get_static_pad(source, "src"));
  PadPtr sink(gst_pad_get_peer(src.get()));
  if (sink) {
    gst_pad_unlink(src.get(), sink.get());
    gst_element_release_request_pad(mixer_, sink.get());
  }
  gst_bin_remove(pipeline_, source);
}

bool AudioMix::addMicrophone() {
  removeMicrophone();
  GstElement* source = addInput("mix-microphone", true);
  if (!source) return false;
  // The pointer is published only once the source is linked, so the capture thread never sees a
  // half-built input.
  QMutexLocker lock(&microphoneMutex_);
  microphone_ = source;
  return true;
}

void AudioMix::removeMicrophone() {
  GstElement* source = nullptr;
  {
    QMutexLocker lock(&microphoneMutex_);
    // pushMicrophone holds the mutex for its whole push, so after this exchange no push can still
    // be using the source. The slower removal then runs without the lock.
    source = std::exchange(microphone_, nullptr);
  }
  removeInput(source);
}

void AudioMix::pushMicrophone(GstBuffer* buffer) {
  QMutexLocker lock(&microphoneMutex_);
  if (!microphone_) return;
  // The copy has its own times but shares the audio data, and the caller keeps its buffer.
  // Clearing the times makes the source stamp it on arrival.
  GstBuffer* copy = gst_buffer_copy(buffer);
  GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
  gst_app_src_push_buffer(GST_APP_SRC(microphone_), copy);
}

bool AudioMix::playPcm(const QByteArray& pcm, std::function<void()> ended) {
  stopSound();
  // The counter gives each sound a name of its own within the bin.
  const QByteArray name = "mix-sound-" + QByteArray::number(++sounds_);
  GstElement* source = addInput(name.constData(), false);
  if (!source) return false;
  sound_ = source;

  ClockPtr clock(gst_element_get_clock(GST_ELEMENT(pipeline_)));
  const GstClockTime base = gst_element_get_base_time(GST_ELEMENT(pipeline_));
  GstClockTime start = 0;
  if (clock) {
    const GstClockTime now = gst_clock_get_time(clock.get());
    // Buffer times count from the pipeline's base time. The comparison keeps the unsigned
    // subtraction from wrapping when the clock is not past it.
    start = now > base ? now - base : 0;
  }
  // Stamped now: the live mixer runs its latency (a chunk at least) behind the clock, so the first
  // chunk is still ahead of it. (A lead of two chunks on top added 40 ms to every sound.)

  // Each chunk keeps its own copy of the PCM alive (shared, implicitly: QByteArray).
  auto* shared = new QByteArray(pcm);
  // The count starts at 1 for this function itself: a streaming thread may free early chunks while
  // the loop still reads the data.
  auto* refs = new std::atomic<int>(1);
  for (qsizetype offset = 0, i = 0; offset < shared->size(); offset += kChunkBytes, ++i) {
    // The last chunk may be short: 800 bytes become 320, 320 and 160, the last one lasting 10 ms.
    const qsizetype size = std::min<qsizetype>(kChunkBytes, shared->size() - offset);
    refs->fetch_add(1);
    struct Hold {
      QByteArray* data;
      std::atomic<int>* refs;
    };
    auto* hold = new Hold{shared, refs};
    GstBuffer* buffer = gst_buffer_new_wrapped_full(
        GST_MEMORY_FLAG_READONLY, const_cast<char*>(shared->constData()) + offset, size, 0, size, hold, [](gpointer p) {
          auto* h = static_cast<Hold*>(p);
          if (h->refs->fetch_sub(1) == 1) {
            delete h->data;
            delete h->refs;
          }
          delete h;
        });
    GST_BUFFER_PTS(buffer) = start + GstClockTime(i) * kChunk;
    GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(size / 2, GST_SECOND, kRate);
    gst_app_src_push_buffer(GST_APP_SRC(source), buffer);
  }
  // Drops the function's own share. This frees the data here if no chunk is left, as with empty
  // PCM.
  if (refs->fetch_sub(1) == 1) {
    delete shared;
    delete refs;
  }

  PadPtr src(gst_element_get_static_pad(source, "src"));
  auto* callback = new std::function<void()>(std::move(ended));
  // The probe goes in before the end of stream is queued, so it cannot miss it. Removing the
  // probe, or destroying the pad, deletes the callback. The drained source stays in the mix until
  // stopSound or the next playPcm.
  gst_pad_add_probe(
      src.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
      [](GstPad*, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
        if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_EOS) return GST_PAD_PROBE_OK;
        (*static_cast<std::function<void()>*>(data))();
        return GST_PAD_PROBE_REMOVE;
      },
      callback, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  gst_app_src_end_of_stream(GST_APP_SRC(source));
  return true;
}

void AudioMix::stopSound() {
  GstElement* source = std::exchange(sound_, nullptr);
  if (!source) return;
  // An end reported while stopping is dropped by the session: the sound is no longer current.
  removeInput(source);
}

}  // namespace pelorin::media
