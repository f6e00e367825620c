#!/usr/bin/env bash
# Builds the hub link's decoder fuzz target (src/hub/fuzz: libFuzzer with clang-14, ASan and UBSan)
# and runs it in one process.
#
#   bench/hub/fuzz.sh [runs=10000000] [more libFuzzer options...]
#
# The build folder is build/hub-fuzz ($PELORIN_FUZZ_BUILD); the corpus grows in its hub-corpus/
# folder, seeded from src/hub/fuzz/corpus. libFuzzer's final statistics (executions, time) end the
# output. CI does not run this; it replays the seed corpus once (ctest -R hub_fuzz_corpus).
# Allocator purging is off: with it, once the process passes half the RSS limit, ASan releases and
# re-faults its memory every second and the run slows down about tenfold.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${PELORIN_FUZZ_BUILD:-$root/build/hub-fuzz}"
runs="${1:-10000000}"
shift || true

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPELORIN_SUBSYSTEMS="core;store;deck;profiles;hub" -DPELORIN_FUZZ=ON >/dev/null
cmake --build "$build" --target pelorin-hub-fuzz-decoders
mkdir -p "$build/hub-corpus"
exec "$build/src/hub/pelorin-hub-fuzz-decoders" -runs="$runs" -max_len=1024 -print_final_stats=1 \
  -timeout=10 -rss_limit_mb=4096 -purge_allocator_interval=-1 "$@" "$build/hub-corpus" "$root/src/hub/fuzz/corpus"
