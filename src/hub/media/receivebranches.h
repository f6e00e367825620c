#pragma once

#include <gst/gst.h>

#include <QSize>

#include "hub/media/gstpeercontext.h"
#include "hub/media/gstref.h"

namespace pelorin::media {

// The peer's receiving side: the branches the robot's video and audio run into once webrtcbin
// hands out their pads (the context's videoIn and audioIn).
struct ReceiveBranches {
  GstElement* videoDepay = nullptr;  // where a key frame is asked for
  GstElement* videoSize = nullptr;   // the caps filter of the widget's size
};

struct ReceiveOptions {
  bool keyFrameAfterLoss = true;  // see GstMediaPeer::Options
  QSize targetSize;
};

// Builds both branches into `bin`, unlinked from webrtcbin. False if an element is missing or
// does not link.
bool buildReceiveBranches(GstBin* bin, const gstpeer::ContextRef& context, const ReceiveOptions& options,
                          ReceiveBranches& out);

// Raw video caps at `size` (any size when empty) for the widget.
CapsPtr videoCaps(const QSize& size);

}  // namespace pelorin::media
