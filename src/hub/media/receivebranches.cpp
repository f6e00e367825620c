/*
 * Turns the robot's RTP into pictures and sound with two element chains: H.264 to BGRx frames for
 * the frame slot, A-law to S16LE for the audio output. Each chain is created, configured, given
 * its callbacks and probes, and only then added to the bin and linked, so no data flows past a
 * missing hook. The hooks run on streaming threads and share one context, each through a
 * heap-allocated reference that GStreamer frees with the hook. The depayloaders' sink pads are
 * left in the context for the caller to connect.
 */
#include "hub/media/receivebranches.h"

#include <QImage>
#include <QList>

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include "hub/media/gstsupport.h"
#include "hub/media/mediatap.h"
#include "hub/media/robotaudiooutput.h"
#include "hub/media/videoframeslot.h"

namespace pelorin::media {

using gstpeer::contextOf;
using gstpeer::ContextRef;
using gstpeer::steadyNs;

namespace {

// Hands the access units on their way into the decoder, and on request a decoded frame at the
// stream's own size, to the tap.
void tapVideo(GstElement* depay, GstElement* decoder, GstElement* scale, const ContextRef& context) {
  // The least time between two requests. The probe sees every access unit, so without it a waiting
  // recording would ask once per frame: after a request at 5.0 s, units up to and including 6.0 s
  // ask nothing.
  constexpr std::int64_t kKeyFrameAskNs = 1'000'000'000;
  // A recording that waits for a key frame asks the robot for one (a picture loss indication),
  // upstream of the depayloader as requestKeyFrame() does.
  context->depaySink.reset(gst_element_get_static_pad(depay, "sink"));
  // Here the data is already parsed but still compressed, so the tap gets the stream without a
  // second encoding.
  PadPtr decoderSink(gst_element_get_static_pad(decoder, "sink"));
  gst_pad_add_probe(
      decoderSink.get(), GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad* pad, GstPadProbeInfo* info, gpointer data) {
        auto& c = contextOf(data);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!buffer) return GST_PAD_PROBE_OK;
        // Read anew for each buffer, because the stream's caps can change while it runs.
        CapsPtr caps(gst_pad_get_current_caps(pad));
        c->tap->video(c->tapSession, buffer, caps.get());
        if (c->tap->wantsKeyFrame()) {
          const std::int64_t now = steadyNs();
          if (now - c->keyFrameAskedNs.load() > kKeyFrameAskNs) {
            c->keyFrameAskedNs = now;
            // Pushed on a sink pad, an event goes to the peer pad, that is to whatever feeds the
            // depayloader.
            gst_pad_push_event(c->depaySink.get(),
                               gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
          }
        }
        return GST_PAD_PROBE_OK;
      },
      new ContextRef(context), [](gpointer data) { delete static_cast<ContextRef*>(data); });
  // A still: the decoded frame at the stream's own size, before it is scaled for the screen.
  PadPtr scaleSink(gst_element_get_static_pad(scale, "sink"));
  gst_pad_add_probe(
      scaleSink.get(), GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad* pad, GstPadProbeInfo* info, gpointer data) {
        auto& c = contextOf(data);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        // Asked before any mapping or copying, so a frame nobody wants costs one call.
        if (!buffer || !c->tap->wantsStill()) return GST_PAD_PROBE_OK;
        CapsPtr caps(gst_pad_get_current_caps(pad));
        GstVideoInfo videoInfo;
        if (!caps || !gst_video_info_from_caps(&videoInfo, caps.get())) return GST_PAD_PROBE_OK;
        const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&videoInfo);
        // Both formats lie in memory as blue, green, red and a fourth byte, which is RGB32 on a
        // little-endian machine; anything else would come out with wrong colours.
        if (format != GST_VIDEO_FORMAT_BGRx && format != GST_VIDEO_FORMAT_BGRA) return GST_PAD_PROBE_OK;
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_PAD_PROBE_OK;
        // This image only borrows the mapped memory. The stride is passed because rows may be
        // padded beyond width times 4.
        const QImage view(map.data, GST_VIDEO_INFO_WIDTH(&videoInfo), GST_VIDEO_INFO_HEIGHT(&videoInfo),
                          GST_VIDEO_INFO_PLANE_STRIDE(&videoInfo, 0), QImage::Format_RGB32);
        // The deep copy has to come before the unmap, since the tap may keep the picture after the
        // buffer is gone.
        const QImage copy = view.copy();
        gst_buffer_unmap(buffer, &map);
        c->tap->still(c->tapSession, copy);
        return GST_PAD_PROBE_OK;
      },
      new ContextRef(context), [](gpointer data) { delete static_cast<ContextRef*>(data); });
}

}  // namespace

CapsPtr videoCaps(const QSize& size) {
  CapsPtr caps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", nullptr));
  // A QSize is empty when either side is zero or less, so 640x0 also leaves the size open. Square
  // pixels are demanded with a size because the widget paints 1:1; otherwise the scaler could keep
  // the aspect ratio by stretching pixels.
  if (!size.isEmpty()) {
    gst_caps_set_simple(caps.get(), "width", G_TYPE_INT, size.width(), "height", G_TYPE_INT, size.height(),
                        "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
  }
  return caps;
}

// On false the bin may already hold elements, and after an audio failure `out` and videoIn are
// already filled, so the caller must go by the result alone.
bool buildReceiveBranches(GstBin* bin, const ContextRef& context, const ReceiveOptions& options, ReceiveBranches& out) {
  auto chainOf = [&](std::initializer_list<const char*> factories, QList<GstElement*>& chain) {
    for (const char* factory : factories) {
      GstElement* e = makeElement(factory);
      if (!e) {
        // New elements carry a floating reference and have no bin to own them yet. Sinking it
        // first makes the unref release the element.
        for (GstElement* made : chain) gst_object_unref(gst_object_ref_sink(made));
        chain.clear();
        return false;
      }
      chain << e;
    }
    return true;
  };
  // All elements join the bin before the first link, because elements can only be linked directly
  // under a common parent. After a failed link they stay there, owned by the bin.
  auto install = [&](const QList<GstElement*>& chain) {
    for (GstElement* e : chain) gst_bin_add(bin, e);
    for (int i = 0; i + 1 < chain.size(); ++i) {
      if (!gst_element_link(chain[i], chain[i + 1])) return false;
    }
    return true;
  };

  // Video: depayload, parse, decode, convert and scale to the widget's size, newest frame only.
  QList<GstElement*> video;
  // Only the first choice is looked up; if openh264dec is absent too, chainOf() fails on it.
  const char* decoderName = haveFactories({"avdec_h264"}) ? "avdec_h264" : "openh264dec";
  if (!chainOf({"rtph264depay", "h264parse", decoderName, "videoconvert", "videoscale", "capsfilter", "appsink"},
               video)) {
    return false;
  }
  // The indexes below follow the order of the factory list above. With both properties set, a loss
  // makes the depayloader request a key frame and hold back output until it comes.
  if (options.keyFrameAfterLoss) g_object_set(video[0], "request-keyframe", TRUE, "wait-for-keyframe", TRUE, nullptr);
  GstElement* decoder = video[2];
  // Looked up first because the fallback decoder need not have these properties, and setting an
  // unknown one raises a GLib warning.
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(decoder), "thread-type")) {
    // Slices only: frame threading holds every picture back by a frame per thread.
    g_object_set(decoder, "thread-type", 2, "max-threads", 2, nullptr);
  }
  GstElement* scale = video[4];
  GstElement* size = video[5];
  GstElement* sink = video[6];
  g_object_set(size, "caps", videoCaps(options.targetSize).get(), nullptr);
  // Frames go out as they arrive instead of waiting for their timestamps, and a slow reader loses
  // the older frame. Without the last sample the sink does not hold on to a decoded buffer.
  g_object_set(sink, "sync", FALSE, "max-buffers", 1u, "drop", TRUE, "enable-last-sample", FALSE, nullptr);
  {
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = +[](GstAppSink* appsink, gpointer data) -> GstFlowReturn {
      auto& c = contextOf(data);
      GstSample* sample = gst_app_sink_pull_sample(appsink);
      if (!sample) return GST_FLOW_OK;
      // Taken before the mapping, so that arrival time does not include work done here.
      const std::int64_t arrived = steadyNs();
      GstVideoInfo info;
      GstBuffer* buffer = gst_sample_get_buffer(sample);
      // On the heap because the mapping outlives this call: the image's cleanup function needs it
      // for the unmap. Until the image exists, each early return has to free it and the sample by
      // hand.
      GstMapInfo* map = new GstMapInfo;
      if (!buffer || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) ||
          !gst_buffer_map(buffer, map, GST_MAP_READ)) {
        delete map;
        gst_sample_unref(sample);
        return GST_FLOW_OK;
      }
      struct Hold {
        GstSample* sample;
        GstMapInfo* map;
      };
      // The picture points into the decoder's buffer; it is released with the last copy.
      QImage image(
          map->data, GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info), GST_VIDEO_INFO_PLANE_STRIDE(&info, 0),
          QImage::Format_RGB32,
          [](void* p) {
            auto* h = static_cast<Hold*>(p);
            gst_buffer_unmap(gst_sample_get_buffer(h->sample), h->map);
            gst_sample_unref(h->sample);
            delete h->map;
            delete h;
          },
          new Hold{sample, map});
      // Moved, so no extra reference stays here to delay the release of the buffer.
      c->frames->offer(c->generation, std::move(image), arrived);
      return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new ContextRef(context),
                               [](gpointer data) { delete static_cast<ContextRef*>(data); });
  }
  // The stream's own size, before any scaling, for the widget's aspect ratio.
  {
    PadPtr scaleSink(gst_element_get_static_pad(scale, "sink"));
    // A caps event travels ahead of the first buffer it describes and comes again when the size
    // changes, so the slot learns the size before the frame.
    gst_pad_add_probe(
        scaleSink.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
          GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
          if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
          GstCaps* caps = nullptr;
          // The event keeps ownership of these caps, so they are not released here.
          gst_event_parse_caps(event, &caps);
          GstVideoInfo videoInfo;
          if (caps && gst_video_info_from_caps(&videoInfo, caps)) {
            auto& c = contextOf(data);
            c->frames->setNaturalSize(c->generation,
                                      QSize(GST_VIDEO_INFO_WIDTH(&videoInfo), GST_VIDEO_INFO_HEIGHT(&videoInfo)));
          }
          return GST_PAD_PROBE_OK;
        },
        new ContextRef(context), [](gpointer data) { delete static_cast<ContextRef*>(data); });
  }
  // The probes use the tap without a null check; they are installed only when the context has one.
  if (context->tap) tapVideo(video[0], video[2], video[4], context);
  if (!install(video)) return false;
  out.videoDepay = video[0];
  out.videoSize = size;
  context->videoIn.reset(gst_element_get_static_pad(video[0], "sink"));

  // The robot's audio: depayload, decode, 16 kHz mono for the speakers' pipeline.
  QList<GstElement*> audio;
  if (!chainOf({"rtppcmadepay", "alawdec", "audioconvert", "audioresample", "capsfilter", "appsink"}, audio)) {
    return false;
  }
  // The resampler doubles the rate of 8 kHz A-law: 20 ms arrive as 160 bytes and leave as about
  // 320 samples, 640 bytes.
  CapsPtr pcm(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT,
                                  RobotAudioOutput::kRate, "channels", G_TYPE_INT, 1, nullptr));
  g_object_set(audio[4], "caps", pcm.get(), nullptr);
  // Unlike the video sink this one has no one-buffer limit and drops nothing, as a lost buffer
  // would be heard as a gap.
  g_object_set(audio[5], "sync", FALSE, "enable-last-sample", FALSE, nullptr);
  {
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = +[](GstAppSink* appsink, gpointer data) -> GstFlowReturn {
      SamplePtr sample(gst_app_sink_pull_sample(appsink));
      auto& c = contextOf(data);
      GstBuffer* buffer = sample ? gst_sample_get_buffer(sample.get()) : nullptr;
      if (!buffer) return GST_FLOW_OK;
      if (c->audioTap) {
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
          // The count is in samples, not bytes: 640 bytes are 320. The pointer is valid only until
          // the unmap below.
          c->audioTap(reinterpret_cast<const std::int16_t*>(map.data), int(map.size / 2), steadyNs());
          gst_buffer_unmap(buffer, &map);
        }
      }
      // Loaded once into a local, so the pointer tested is the pointer used even if another thread
      // swaps the output in between.
      if (RobotAudioOutput* output = c->output.load()) output->push(buffer);
      return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(audio[5]), &callbacks, new ContextRef(context),
                               [](gpointer data) { delete static_cast<ContextRef*>(data); });
  }
  // Taps the A-law data before it is decoded, as the video tap does with H.264.
  if (context->tap) {
    PadPtr decoderSink(gst_element_get_static_pad(audio[1], "sink"));
    gst_pad_add_probe(
        decoderSink.get(), GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
          auto& c = contextOf(data);
          if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info)) c->tap->audio(c->tapSession, buffer);
          return GST_PAD_PROBE_OK;
        },
        new ContextRef(context), [](gpointer data) { delete static_cast<ContextRef*>(data); });
  }
  if (!install(audio)) return false;
  context->audioIn.reset(gst_element_get_static_pad(audio[0], "sink"));
  return true;
}

}  // namespace pelorin::media
