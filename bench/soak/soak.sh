#!/usr/bin/env bash
# A long run of the built console against the fleet simulator (see soak.py).
#   bench/soak/soak.sh [--minutes N] [--build-dir build/dev]
# Uses the dev ports 47800-47806: run it in a network namespace of its own on a shared machine.
set -euo pipefail
exec /usr/bin/python3 "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/soak.py" "$@"
