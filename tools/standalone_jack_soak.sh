#!/usr/bin/env bash
# Soak of the standalone program's audio path on JACK (not a test): a dummy-backend server of its own, the
# device manager opening JACK from "standalone.pref", the plug-in holding a chord. It runs as long first with the
# plug-in not connected (same JACK graph, silent), then prints the JACK cycles, xruns and the callback's load of
# both phases.
#   tools/standalone_jack_soak.sh [build folder] [seconds=60] [rate=48000] [period=64] [voices=8]
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${1:-$ROOT/build}
cmake --build "$BUILD" --target standalone_jack_soak
bundle=$(sed -n 's/^LUMBRA_VST3_BUNDLE:INTERNAL=//p' "$BUILD/CMakeCache.txt")
# The plug-in keeps user data under HOME: a scratch one, removed afterwards.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home XDG_DATA_HOME=$home/.local/share \
  "$BUILD/tests/standalonevst3/standalone_jack_soak" "$bundle" "${2:-60}" "${3:-48000}" "${4:-64}" "${5:-8}"
