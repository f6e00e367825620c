/*
 * Turns a settled promise into error text, empty meaning success, and reads the monotonic clock.
 */
#include "hub/media/gstpeercontext.h"

#include <chrono>

namespace pelorin::media::gstpeer {

QString promiseError(GstPromise* promise) {
  // Blocks until the promise settles; an expired one also ends here.
  if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) return QStringLiteral("interrupted");
  const GstStructure* reply = gst_promise_get_reply(promise);
  if (!reply || !gst_structure_has_field(reply, "error")) return {};
  GError* error = nullptr;
  gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
  // gst_structure_get returned a copy, so it is freed here; it stays null if the field has another
  // type.
  GErrorPtr owned(error);
  return QString::fromUtf8(error ? error->message : "failed");
}

std::int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace pelorin::media::gstpeer
