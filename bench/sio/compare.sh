#!/usr/bin/env bash
# Event round trip (emit -> server echo -> handler) and throughput of 1 KB JSON events against the
# reference Socket.IO server on loopback, side by side: pelorin-sioprobe (Release build), the
# reference Node socket.io-client, and a bare Node WebSocket client writing pre-encoded frames.
# A second pass runs throughput only and reports how busy the (single-threaded) server was.
# Rounds are interleaved and the medians reported, since the machine is shared.
#
#   bench/sio/compare.sh [rounds] [rtt_count] [throughput_count]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
rounds="${1:-5}"
rtt="${2:-3000}"
tput="${3:-20000}"
window=100
bytes=1024
build="${PELORIN_BENCH_BUILD:-$root/build/sio-bench}"
node="${NODE:-/usr/bin/node}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELORIN_SUBSYSTEMS="core;hub" >/dev/null
cmake --build "$build" -j2 --target pelorin-sioprobe >/dev/null
cmake -DSRC="$root/tests/hub/sioserver" -DDST="$build/sio-node" -P "$root/tests/hub/npm_ci.cmake" >/dev/null
export NODE_PATH="$build/sio-node/node_modules"

work="$(mktemp -d)"
results="$build/sio-compare.jsonl"  # kept for a second look
server_pid=""
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

"$node" "$root/tests/hub/sioserver/server.js" --port 0 >"$work/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 100); do grep -q LISTENING "$work/server.out" && break; sleep 0.1; done
port="$(sed -n 's/^LISTENING //p' "$work/server.out")"
url="http://127.0.0.1:$port"

echo "server $url ($("$node" --version), socket.io $(cd "$NODE_PATH/socket.io" && "$node" -p 'require("./package.json").version'))" >&2
for r in $(seq "$rounds"); do
  echo "round $r/$rounds" >&2
  "$node" "$root/bench/sio/bare_ws.js" "$url" "$rtt" "$bytes" >>"$work/results.jsonl"
  "$node" "$root/bench/sio/node_bench.js" "$url" "$rtt" "$tput" "$window" "$bytes" >>"$work/results.jsonl"
  "$build/src/hub/socketio/pelorin-sioprobe" --quiet --transport websocket --bench-rtt "$rtt" \
    --bench-throughput "$tput" --bench-window "$window" --bench-bytes "$bytes" "$url" >>"$work/results.jsonl"
done

# Throughput only, with the server's CPU use over the run (utime + stime from /proc, in ticks).
ticks() { awk '{print $14 + $15}' "/proc/$server_pid/stat"; }
hz="$(getconf CLK_TCK)"
for r in $(seq "$rounds"); do
  for client in pelorin node; do
    t0="$(ticks)"; s0="$(date +%s.%N)"
    if [ "$client" = pelorin ]; then
      "$build/src/hub/socketio/pelorin-sioprobe" --quiet --transport websocket --bench-rtt 1 \
        --bench-throughput "$((tput * 2))" --bench-window "$window" --bench-bytes "$bytes" "$url" >/dev/null
    else
      "$node" "$root/bench/sio/node_bench.js" "$url" 1 "$((tput * 2))" "$window" "$bytes" >/dev/null
    fi
    t1="$(ticks)"; s1="$(date +%s.%N)"
    echo "{\"server_busy\": \"$client\", \"share\": $(printf '%.4f' "$(echo "($t1 - $t0) / $hz / ($s1 - $s0)" | bc -l)")}" >>"$work/results.jsonl"
  done
done

cp "$work/results.jsonl" "$results"
/usr/bin/python3 - "$results" <<'PY'
import json, statistics, sys
lines = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
rows = [r for r in lines if "client" in r]
busy = {}
for r in lines:
    if "server_busy" in r:
        busy.setdefault(r["server_busy"], []).append(r["share"])
by = {}
for r in rows:
    by.setdefault(r["client"], []).append(r)
def med(client, key):
    vals = [r[key] for r in by.get(client, []) if key in r]
    return statistics.median(vals) if vals else None
print("| client | rounds | RTT p50 (µs) | RTT p99 (µs) | throughput (events/s) | client CPU per event (µs) |")
print("|---|---|---|---|---|---|")
for c in ("pelorin", "node-socket.io-client", "node-bare-ws"):
    if c not in by: continue
    t = med(c, "tput_events_per_s")
    cpu = med(c, "tput_cpu_us_per_event")
    print(f"| {c} | {len(by[c])} | {med(c,'rtt_p50_us'):.0f} | {med(c,'rtt_p99_us'):.0f} | {'%.0f' % t if t else '-'} | {'%.1f' % cpu if cpu else '-'} |")
p, n, f = med("pelorin", "rtt_p50_us"), med("node-socket.io-client", "rtt_p50_us"), med("node-bare-ws", "rtt_p50_us")
print()
print(f"p50 ratio pelorin/node: {p/n:.2f} (goal <= 0.5); bare ws/node: {f/n:.2f}")
print(f"throughput ratio pelorin/node: {med('pelorin','tput_events_per_s')/med('node-socket.io-client','tput_events_per_s'):.2f} (goal >= 2)")
for c, v in busy.items():
    print(f"server CPU busy during the {c} throughput-only runs: {100*statistics.median(v):.0f} % (median of {len(v)})")
print(f"client CPU per event node/pelorin: {med('node-socket.io-client','tput_cpu_us_per_event')/med('pelorin','tput_cpu_us_per_event'):.2f}")
print()
print("raw rounds:")
for r in rows:
    print(json.dumps(r))
PY
