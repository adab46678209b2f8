#!/usr/bin/env bash
# Soak of the program "Lumbra Q" itself on JACK (not a test): a dummy-backend server of its own, the program run
# from a temporary copy of its tree with the real bundle, the demo skin's editor open in a virtual X server, and
# "standalone.pref" opening JACK at the given period. The same time is first run with only the monitoring client,
# the baseline; then prints the JACK cycles and the xruns the server reported in both phases.
#   tools/lumbraq_jack_soak.sh [build folder] [seconds=60] [rate=48000] [period=64]
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${1:-$ROOT/build}
cmake --build "$BUILD" --target lumbraq_jack_soak
cache_value() { sed -n "s/^$1:INTERNAL=//p" "$BUILD/CMakeCache.txt"; }
"$ROOT/tests/support/xvfb_window.sh" "$BUILD/tests/standalonevst3/program/lumbraq_jack_soak" \
  "$(cache_value LUMBRA_Q_PROGRAM)" "$(cache_value LUMBRA_Q_TREE)" "${2:-60}" "${3:-48000}" "${4:-64}"
