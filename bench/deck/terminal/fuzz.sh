#!/usr/bin/env bash
# Builds the comms terminal's fuzz targets (src/deck/terminal/fuzz: libFuzzer with clang-14, ASan
# and UBSan) and runs one of them in one process.
#
#   bench/deck/terminal/fuzz.sh menu|input|pattern|payment|script [runs=10000000] [more options...]
#
# menu: the cloud-menu validator. input: an input item's rules and the keys typed into it.
# pattern: device patterns matched against 64 KB subjects. payment: payment intents and their QR
# codes. script: the view machine driven by keys, hub events and clock steps, with its invariants
# checked after every step.
# The build folder is build/terminal-fuzz ($PELORIN_FUZZ_BUILD); each corpus grows in its
# <target>-corpus/ folder there, seeded from src/deck/terminal/fuzz/<target>-corpus. libFuzzer's
# final statistics (executions, time) end the output. Anything the targets print to stderr other
# than libFuzzer's own lines is a fault (RE2 must stay silent). CI does not run this; it replays
# the seed corpora once (ctest -R terminal_fuzz_corpus).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
build="${PELORIN_FUZZ_BUILD:-$root/build/terminal-fuzz}"
target="${1:?menu, input, pattern, payment or script}"
shift
runs="${1:-10000000}"
shift || true
case "$target" in
  menu|payment) max_len=4096 ;;
  input|pattern) max_len=1024 ;;
  script) max_len=512 ;;  # up to about 250 steps a script
  *) echo "unknown target $target" >&2; exit 2 ;;
esac

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
# No allocation stacks kept for reports: it halves the cost of every allocation (the script target
# allocates all the time). Detection is unchanged; replay a finding with the default to see where
# its memory was allocated and freed.
export ASAN_OPTIONS="${ASAN_OPTIONS:-malloc_context_size=0}"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPELORIN_SUBSYSTEMS="core;store;deck;profiles;hub" -DPELORIN_FUZZ=ON >/dev/null
cmake --build "$build" --target "pelorin-terminal-fuzz-$target"
mkdir -p "$build/$target-corpus"
# A run takes milliseconds; libFuzzer's timeout is wall-clock time, and a virtual machine paused
# for a snapshot makes that clock jump by tens of seconds (a script campaign was ended at 9 million
# runs by a unit that replays in 6 ms). 120 s still catches a hang.
exec "$build/src/deck/terminal/pelorin-terminal-fuzz-$target" -runs="$runs" -max_len="$max_len" \
  -print_final_stats=1 -timeout=120 -rss_limit_mb=4096 -purge_allocator_interval=-1 \
  -artifact_prefix="$build/$target-" "$@" \
  "$build/$target-corpus" "$root/src/deck/terminal/fuzz/$target-corpus"
