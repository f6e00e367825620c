#!/usr/bin/env bash
# The long form of the deck's safety property: many more seeded sequences than CI runs, starting
# from a seed that changes each run (or the one given), against the deck model and a recording
# link. A failure prints the seed and a minimal reproduction.
#
#   bench/deck/property.sh [sequences=1000000] [first_seed=<time based>]
#   bench/deck/property.sh --fleetsim [sequences=300] [first_seed=1]
#     the same generator against a real hub link and tools/fleetsim (about 3 s a sequence)
set -euo pipefail
if [ "${1:-}" = "--fleetsim" ]; then
  shift
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
  build="${PELORIN_BUILD:-$root/build/dev}"
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  cmake --build "$build" --target test_deckproperty_fleetsim >/dev/null
  # Qt Test ends a test function after 5 minutes unless told otherwise: 20 s a sequence at most.
  QT_QPA_PLATFORM=offscreen QTEST_DISABLE_STACK_DUMP=1 PELORIN_TEST_SOURCE_DIR="$root" \
    QTEST_FUNCTION_TIMEOUT=$(( ${1:-300} * 20000 + 60000 )) PELORIN_DECK_FLEETSIM_SEQUENCES="${1:-300}" PELORIN_DECK_PROPERTY_SEED="${2:-1}" \
    nice "$build/tests/deck/test_deckproperty_fleetsim" -maxwarnings 0
  exit
fi
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${PELORIN_BUILD:-$root/build/dev}"
sequences="${1:-1000000}"
seed="${2:-$(( $(date +%s) % 100000000 * 1000 ))}"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake --build "$build" --target test_deckproperty >/dev/null
echo "deck safety property: $sequences sequences from seed $seed"
start=$(date +%s)
QT_QPA_PLATFORM=offscreen QTEST_DISABLE_STACK_DUMP=1 QTEST_FUNCTION_TIMEOUT=$(( 7 * 24 * 3600 * 1000 )) \
  PELORIN_DECK_PROPERTY_SEQUENCES="$sequences" PELORIN_DECK_PROPERTY_SEED="$seed" \
  nice "$build/tests/deck/test_deckproperty" holdsForRandomSequences
echo "done in $(( $(date +%s) - start )) s"
