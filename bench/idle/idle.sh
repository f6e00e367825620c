#!/usr/bin/env bash
# The idle console: starts the built program at the main menu (under Xvfb, or offscreen with
# --offscreen), waits for it to settle, then prints its CPU over an idle window and its RSS and
# PSS. Beside it, the same figures for a bare Qt Widgets window (bench_idle_baseline) in the
# same run, so the console's own cost stands out from Qt's.
#
#   bench/idle/idle.sh [--seconds N] [--offscreen] [--build-dir build/dev]
# Goals: CPU <= 5 % of one core, PSS <= 120 MB.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
seconds=30
build="$root/build/dev"
platform=xcb
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --offscreen) platform=offscreen; shift ;;
    --build-dir) build="$2"; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
console="$build/bin/pelorin"
baseline="$build/bench/bench_idle_baseline"
[ -x "$console" ] || { echo "no $console: build first" >&2; exit 1; }

pids=()
work="$(mktemp -d)"
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

if [ "$platform" = xcb ] && [ -z "${DISPLAY:-}" ]; then
  display=":$(( 60 + RANDOM % 20 ))"
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY="$display"
  sleep 1
fi

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
pss_kb() { awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup"; }
rss_kb() { awk '/^Rss:/ {print $2}' "/proc/$1/smaps_rollup"; }
hz=$(getconf CLK_TCK)

# measure NAME PID: prints "NAME cpu% rss_mb pss_mb"
measure() {
  local name="$1" pid="$2"
  sleep 5  # settle: fonts, first paints, the session's start
  local t0 t1 w0 w1
  t0=$(ticks "$pid"); w0=$(date +%s%N)
  sleep "$seconds"
  t1=$(ticks "$pid"); w1=$(date +%s%N)
  local cpu
  cpu=$(awk -v dt="$((t1 - t0))" -v hz="$hz" -v ns="$((w1 - w0))" 'BEGIN { printf "%.2f", 100 * dt / hz / (ns / 1e9) }')
  printf '%s %s %s %s\n' "$name" "$cpu" "$(awk -v k="$(rss_kb "$pid")" 'BEGIN{printf "%.1f", k/1024}')" \
    "$(awk -v k="$(pss_kb "$pid")" 'BEGIN{printf "%.1f", k/1024}')"
}

PELORIN_DATA_DIR="$work/data" QT_QPA_PLATFORM="$platform" "$console" >"$work/console.log" 2>&1 &
cpid=$!; pids+=($cpid)
console_line=$(measure console "$cpid")
kill "$cpid" 2>/dev/null || true

base_line="baseline - - -"
if [ -x "$baseline" ]; then
  QT_QPA_PLATFORM="$platform" "$baseline" >/dev/null 2>&1 &
  bpid=$!; pids+=($bpid)
  base_line=$(measure baseline "$bpid")
  kill "$bpid" 2>/dev/null || true
fi

read -r _ ccpu crss cpss <<<"$console_line"
read -r _ bcpu brss bpss <<<"$base_line"
echo "idle console at the main menu over ${seconds} s ($platform)"
printf '  %-34s %8s %10s %10s\n' "" "CPU %" "RSS MB" "PSS MB"
printf '  %-34s %8s %10s %10s\n' "console (main menu, flicker on)" "$ccpu" "$crss" "$cpss"
printf '  %-34s %8s %10s %10s\n' "bare Qt window (reference)" "$bcpu" "$brss" "$bpss"
printf '  %-34s %8s %10s %10s\n' "goal" "<= 5" "" "<= 120"
awk -v c="$ccpu" -v p="$cpss" 'BEGIN { printf "  CPU %.2f / 5 = %.2fx of the goal; PSS %.1f / 120 = %.2fx of the goal\n", c, c/5, p, p/120 }'
