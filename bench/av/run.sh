#!/usr/bin/env bash
# The audio/video benchmark: builds the console's media path program (Release), sets up the
# Chromium reference (setup.sh: Debian's chromium and the page's npm socket.io client) and runs
# run.py under Xvfb when there is no display. Arguments go to run.py (--rounds, --seconds, --json).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${BUILD_DIR:-$root/build/av-bench}"

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELORIN_BENCH=ON >/dev/null
nice cmake --build "$build" --target bench_av_console

args=(--console "$build/bench/av/bench_av_console")
if "$here/setup.sh" "$build/bench/av"; then
  args+=(--modules "$build/bench/av/page/node_modules")
else
  echo "bench/av: no Chromium here; the webrtcbin reference only" >&2
fi
run=(/usr/bin/python3 "$here/run.py" "${args[@]}" "$@")
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1920x1080x24" "${run[@]}"
else
  "${run[@]}"
fi
