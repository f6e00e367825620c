#pragma once

// The store keys of recording and stills (values are text): the one folder for clips and stills
// (empty: the XDG Videos and Pictures folders, each with a PELORIN subfolder), the free disk space
// a recording keeps and the largest file it writes, both in MB.
namespace pelorin::store::capture {

inline constexpr char kFolderKey[] = "capture.folder";
inline constexpr char kMinFreeKey[] = "capture.min_free_mb";
inline constexpr char kMaxFileKey[] = "capture.max_file_mb";
inline constexpr int kDefaultMinFreeMb = 2000;
inline constexpr int kDefaultMaxFileMb = 4000;

}  // namespace pelorin::store::capture
