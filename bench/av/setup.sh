#!/usr/bin/env bash
# What bench/av/run.sh needs beyond scripts/setup: Debian's Chromium (only for this benchmark; not
# part of scripts/setup or scripts/test) and the page's npm socket.io client (from the lock file).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
dest="${1:?usage: setup.sh BUILD_DIR}"

if ! command -v chromium >/dev/null 2>&1; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "bench/av: installing Debian's chromium"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends chromium
fi

mkdir -p "$dest/page"
cp "$here/page/package.json" "$here/page/package-lock.json" "$dest/page/"
if [ ! -f "$dest/page/node_modules/socket.io-client/dist/socket.io.min.js" ]; then
  (cd "$dest/page" && npm ci --no-audit --no-fund --loglevel=error)
fi
