#!/usr/bin/env bash
# What bench/net needs beyond scripts/setup: vde's wirefilter and switch (the delay cases; this
# kernel has no netem). nftables, iproute2 and Xvfb come from scripts/setup.
set -euo pipefail
if ! command -v wirefilter >/dev/null 2>&1 || ! command -v vde_switch >/dev/null 2>&1; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "bench/net: installing Debian's vde2"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends vde2
fi
