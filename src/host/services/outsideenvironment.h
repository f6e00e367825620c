#pragma once

#include <QProcessEnvironment>

namespace pelorin::host {

// The environment for programs the console starts (the browser, its own new copy). Run from
// the AppImage, the image's start script points GStreamer, fontconfig, GIO and OpenSSL at the
// image and lists what it set in PELORIN_BUNDLE_ENV, keeping each caller's value in
// PELORIN_OUTSIDE_<name>: those are given back (or removed where the caller had none), and the
// AppImage's own variables go. Any other environment is returned as it is.
QProcessEnvironment outsideEnvironment(const QProcessEnvironment& inside = QProcessEnvironment::systemEnvironment());

}  // namespace pelorin::host
