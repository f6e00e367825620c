/*
 * Process-wide GStreamer start-up, factory lookup, element creation and error text for the media
 * pipelines. makeElement and binFromDescription do not initialise GStreamer themselves, so
 * ensureGstreamer must have run first. Both return floating references: adding the element to a
 * bin hands it over, otherwise the caller must sink and release it.
 */
#include "hub/media/gstsupport.h"

#include <mutex>
#include <thread>

#include "core/logging.h"
#include "hub/media/gstref.h"

namespace pelorin::media {

void ensureGstreamer() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  });
}

void preloadMediaPlugins() {
  static std::once_flag once;
  std::call_once(once, [] {
    ensureGstreamer();
    std::thread([] {
      for (const char* name : {"webrtcbin", "nicesrc", "dtlssrtpdec", "rtph264depay", "h264parse", "avdec_h264",
                               "videoconvert", "videoscale", "appsink", "rtppcmadepay", "alawdec", "alawenc",
                               "rtppcmapay", "audiomixer", "webrtcdsp", "decodebin"}) {
        if (GstElementFactory* factory = gst_element_factory_find(name)) {
          // Loading returns a reference of its own, so the feature and the factory are released
          // separately. A name that is not installed is skipped.
          if (GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory))) gst_object_unref(loaded);
          gst_object_unref(factory);
        }
      }
    }).detach();
  });
}

// Stops at the first missing name; an empty list gives true.
bool haveFactories(const QStringList& names) {
  ensureGstreamer();
  for (const QString& name : names) {
    GstElementFactory* factory = gst_element_factory_find(name.toLatin1().constData());
    if (!factory) return false;
    gst_object_unref(factory);
  }
  return true;
}

GstElement* makeElement(const char* factory, const char* name) {
  GstElement* element = gst_element_factory_make(factory, name);
  if (!element) qCWarning(lcHub) << "GStreamer element missing:" << factory;
  return element;
}

GstElement* binFromDescription(const QString& description) {
  GError* error = nullptr;
  GstElement* bin = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
  // The parser can return a bin together with an error, so the error decides, and a partly built
  // bin is sunk and freed.
  if (error) {
    GErrorPtr owned(error);
    qCWarning(lcHub).noquote() << "GStreamer description" << description.left(120) << "refused:" << error->message;
    if (bin) gst_object_unref(gst_object_ref_sink(bin));
    return nullptr;
  }
  return bin;
}

bool isWithin(GstObject* element, GstElement* ancestor) {
  if (!element || !ancestor) return false;
  GstObject* object = element;
  // The walk holds one reference at a time: ours first, then the one gst_object_get_parent
  // returns. For a sink in a bin in a pipeline it compares sink, bin, pipeline.
  gst_object_ref(object);
  while (object) {
    if (object == GST_OBJECT(ancestor)) {
      gst_object_unref(object);
      return true;
    }
    GstObject* parent = gst_object_get_parent(object);
    gst_object_unref(object);
    object = parent;
  }
  return false;
}

QString describeError(GstMessage* message) {
  GError* error = nullptr;
  gchar* debug = nullptr;
  // The parsed error and debug text are copies that the holders below free; the message stays the
  // caller's.
  gst_message_parse_error(message, &error, &debug);
  GErrorPtr ownedError(error);
  GCharPtr ownedDebug(debug);
  GCharPtr source(gst_object_get_name(GST_MESSAGE_SRC(message)));
  return QStringLiteral("%1: %2 (%3)")
      .arg(QString::fromUtf8(source ? source.get() : "?"), QString::fromUtf8(error ? error->message : "?"),
           QString::fromUtf8(debug ? debug : "").left(200));
}

}  // namespace pelorin::media
