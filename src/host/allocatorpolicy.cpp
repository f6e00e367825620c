#include "host/allocatorpolicy.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace pelorin::host {

bool keepLargeBlocksInOwnMappings() {
#ifdef __GLIBC__
  // An explicit threshold also turns off glibc's raising of it (and of the trim threshold).
  return mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnMappingFrom)) == 1;
#else
  return false;
#endif
}

}  // namespace pelorin::host
