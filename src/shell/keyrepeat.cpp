#include "shell/keyrepeat.h"

#include <QGuiApplication>

#include "core/logging.h"

#if __has_include(<xcb/xkb.h>) && QT_CONFIG(xcb)
#define PELORIN_XKB 1
#include <xcb/xcb.h>
// xkb.h names a member `explicit`, which C++ reserves.
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>
#endif

namespace pelorin::shell {

bool reportKeyRepeatAsPresses() {
#ifdef PELORIN_XKB
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return false;
  xcb_connection_t* c = x11->connection();
  // The extension is already in use by Qt's keyboard handling; the request only tells the server
  // that this client speaks it too, and is answered at once.
  xcb_xkb_use_extension_reply_t* use =
      xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr);
  const bool supported = use && use->supported;
  std::free(use);
  if (!supported) return false;
  const uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
  xcb_xkb_per_client_flags_reply_t* reply = xcb_xkb_per_client_flags_reply(
      c, xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr);
  const bool taken = reply && (reply->value & flag);
  std::free(reply);
  if (!taken) qCWarning(lcShell) << "the X server keeps sending a release before each key repeat";
  return taken;
#else
  return false;
#endif
}

}  // namespace pelorin::shell
