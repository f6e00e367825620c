/*
 * Holds each window's permissions as a set of exact (area, operation) pairs. standard() expands a
 * table into such pairs through grant(), and allows() answers by lookup alone, so a window, area
 * or operation that was not granted is refused.
 */
#include "host/services/permissions.h"

#include "pelorin/buildconfig.h"

namespace pelorin::host {

void PermissionSet::grant(const QString& window, const QString& areaName, const QString& operation) {
  // The first grant to a window creates its set; granting the same pair again changes nothing.
  grants_[window].insert(Permission{areaName, operation});
}

bool PermissionSet::allows(const QString& window, const QString& areaName, const QString& operation) const {
  // constFind() adds no entry for an unknown window, which is simply refused.
  const auto it = grants_.constFind(window);
  return it != grants_.constEnd() && it->contains(Permission{areaName, operation});
}

PermissionSet PermissionSet::standard() {
  struct Entry {
    const char* area;
    // The lists' backing arrays live only as long as the local table, so an Entry must not outlive
    // this function.
    std::initializer_list<const char*> operations;
  };
  // Registering, unregistering or testing the scheme registration, ending the process, and
  // closing, destroying, hiding, moving or resizing a window are deliberately absent.
  const Entry entries[] = {
      {area::kApplication,
       {"version", "shell_version", "identifier", "bundle_type", "supports_multiple_windows", "listen", "unlisten"}},
      {area::kEvents, {"listen", "unlisten", "emit", "emit_to"}},
      {area::kLinks, {"get_current"}},
      {area::kHttp, {"create", "send", "read_body", "cancel", "cancel_body"}},
      {area::kProcess, {"restart"}},
      {area::kOpener, {"open", "open_recordings"}},
      {area::kUpdater, {"check", "download", "cancel", "install", "download_and_install"}},
      {area::kWindow,
       {"title",           "inner_size",      "outer_size",         "inner_position",     "outer_position",
        "current_monitor", "primary_monitor", "available_monitors", "monitor_from_point", "scale_factor",
        "theme",           "is_fullscreen",   "is_maximized",       "is_minimized",       "is_focused",
        "is_decorated",    "is_resizable",    "is_maximizable",     "is_minimizable",     "is_closable",
        "is_visible",      "is_enabled",      "is_always_on_top"}},
      {area::kWebview, {"position", "size", "list", "toggle_devtools"}},
      {area::kCommand, {"exit_app"}},
  };
  PermissionSet set;
  const QString window = QLatin1String(build::kMainWindowLabel);
  for (const Entry& e : entries) {
    for (const char* op : e.operations) {
      // The area is part of the key: "listen" under kApplication and under kEvents gives two
      // separate pairs, and dropping one leaves the other granted.
      set.grant(window, QLatin1String(e.area), QLatin1String(op));
    }
  }
  return set;
}

}  // namespace pelorin::host
