#pragma once

#include <cstddef>

namespace pelorin::host {

// From this size up, a block from malloc gets a mapping of its own, which goes back to the system
// as soon as the block is freed. Below a 720p frame (1.4 MB); above the many smaller blocks that
// come and go at a frame's pace, which would each cost a mapping and its page faults.
inline constexpr std::size_t kOwnMappingFrom = 1024 * 1024;

// Fixes glibc's mmap threshold at kOwnMappingFrom for the whole process. Left to itself, glibc
// raises the threshold each time a block that had its own mapping is freed (up to 32 MB), so after
// the first decoded video frame (1.4 MB at 720p) every later frame comes from the arena of the
// streaming thread that decodes it. Each deck brings new streaming threads, and their arenas kept
// up to 7.5 MB each that the trim after a session did not give back: the console's anonymous memory
// stepped up each time a deck was left and reopened (a settings visit, a robot switch). Returns whether it applied
// (always false off glibc). Call it first thing in main, before any thread starts.
bool keepLargeBlocksInOwnMappings();

}  // namespace pelorin::host
