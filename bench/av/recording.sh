#!/usr/bin/env bash
# What recording costs the console (bench/av/recording.py): builds bench_av_console (Release) and
# runs the comparison under Xvfb when there is no display. Arguments go to recording.py.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${BUILD_DIR:-$root/build/av-bench}"

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELORIN_BENCH=ON >/dev/null
nice cmake --build "$build" -j4 --target bench_av_console

run=(/usr/bin/python3 "$here/recording.py" --console "$build/bench/av/bench_av_console" "$@")
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1920x1080x24" "${run[@]}"
else
  "${run[@]}"
fi
