#!/usr/bin/env bash
# The network impairment matrix: builds the console's media path program (bench/av, Release), sets
# up the Chromium reference (bench/av/setup.sh) and vde's wirefilter (setup.sh), and runs matrix.py
# in a network namespace of its own under Xvfb. Arguments go to matrix.py (--smoke, --rounds,
# --seconds, --cases, --receivers, --no-chromium, --json). Needs root (namespaces, nftables, tc).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${BUILD_DIR:-$root/build/av-bench}"

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELORIN_BENCH=ON >/dev/null
nice cmake --build "$build" --target bench_av_console -j4 >/dev/null
"$here/setup.sh"

args=(--console "$build/bench/av/bench_av_console")
if [[ " $* " != *" --no-chromium "* ]] && "$root/bench/av/setup.sh" "$build/bench/av" >/dev/null; then
  args+=(--modules "$build/bench/av/page/node_modules")
else
  echo "bench/net: no Chromium; the console and the webrtcbin reference only" >&2
fi
exec unshare -n xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/python3 "$here/matrix.py" "${args[@]}" "$@"
