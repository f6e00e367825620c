#pragma once

#include <QString>
#include <QStringList>

#include <gst/gst.h>

namespace pelorin::media {

// Initialises GStreamer once per process (later calls do nothing).
void ensureGstreamer();

// Loads the plugins of the audio/video session (the H.264 decoder's library is large) on a thread
// of its own, once per process, so that the first session does not wait for them.
void preloadMediaPlugins();

// Whether every named element factory is installed.
bool haveFactories(const QStringList& names);

// Makes an element, or nullptr with a warning naming the factory.
GstElement* makeElement(const char* factory, const char* name = nullptr);

// A bin from a gst-launch description (developer options only, never outside input), with ghost
// pads for its unlinked pads; nullptr with a warning when it cannot be parsed.
GstElement* binFromDescription(const QString& description);

// Whether `element` is `ancestor` or lies inside it.
bool isWithin(GstObject* element, GstElement* ancestor);

// A bus error as one plain log line: the element, the message and, capped, the debug detail.
QString describeError(GstMessage* message);

}  // namespace pelorin::media
