#!/usr/bin/env bash
# The CI smoke of the impairment matrix (CTest bench_net_smoke): the console's media path and the
# plain webrtcbin receiver, no Chromium, on a clean wire, at 5 % loss and through a 1 s outage, with
# short windows; fails when a receiver shows no frame or the console none after the outage.
#   bench/net/smoke.sh BENCH_AV_CONSOLE
# Exits 77 (skipped) without root, nftables, tc, ip, unshare, nsenter or xvfb-run, or while another
# run holds /tmp/bench-net.lock for more than 5 minutes: bench/net's namespaces and links have fixed
# names, so two runs must never overlap. It takes that lock itself (do not wrap it in flock; a
# caller that already holds the lock sets BENCH_NET_LOCKED=1).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
console="${1:?usage: smoke.sh BENCH_AV_CONSOLE}"
skip() {
  echo "bench_net_smoke: SKIP: $*"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "needs root (network namespaces, nftables, tc)"
for tool in nft tc ip unshare nsenter flock xvfb-run; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done
if [ -z "${BENCH_NET_LOCKED:-}" ]; then
  export BENCH_NET_LOCKED=1
  echo "bench_net_smoke: waiting for /tmp/bench-net.lock (at most 5 minutes)"
  # 77 (skipped) when another run keeps it.
  exec flock -E 77 -w 300 /tmp/bench-net.lock "$0" "$@"
fi
unshare -n true 2>/dev/null || skip "cannot make a network namespace here"
unshare -n bash -c 'ip link add pln-probe type veth peer name pln-probe2 && nft add table bridge probe && tc qdisc add dev pln-probe root tbf rate 1mbit burst 32kbit latency 50ms' >/dev/null 2>&1 ||
  skip "veth, nftables bridge tables or tc tbf are unavailable in a namespace"
unshare -n xvfb-run -a -s "-screen 0 1280x800x24" /usr/bin/python3 "$here/matrix.py" --console "$console" \
  --no-chromium --receivers console,webrtcbin --cases "clean,loss 5%,outage 1 s" --rounds 1 --seconds 4 --tail 4 \
  --check
