#!/usr/bin/env bash
# The offline/online soak: the live audio/video test's cycles (5 in CTest) run N times (default 20)
# against the fleet simulator; it fails when RSS after the last cycle is more than 10 MB above the
# first or the thread count does not return to where it was. Uses the dev build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cd "$root"
cmake --build --preset dev --target test_avsession_live
PELORIN_AV_CYCLES="${1:-20}" QT_QPA_PLATFORM=offscreen build/dev/tests/hub/test_avsession_live offlineOnlineCyclesDoNotGrow
