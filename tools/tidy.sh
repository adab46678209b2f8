#!/usr/bin/env bash
# Lints the project's own sources with clang-tidy (checks: .clang-tidy at the root), using the compile
# commands of a configured build tree. JUCE and the SDK subset come in as system headers and are not linted.
#   tools/tidy.sh [build dir] [file regex]    default: build/ and our sources outside tests/ in its compile commands
# Jobs: LUMBRA_TIDY_JOBS, else LUMBRA_JOBS, else all cores. Any finding fails the run.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
FILTER=${2:-}
JOBS=${LUMBRA_TIDY_JOBS:-${LUMBRA_JOBS:-$(nproc)}}
TIDY=$(command -v clang-tidy-14 || command -v clang-tidy)

if [ ! -f "$BUILD/compile_commands.json" ]; then
  echo "tidy: $BUILD/compile_commands.json is missing; configure the build first (./build.sh setup)" >&2
  exit 2
fi

# Our translation units: under the source root, outside any build tree; each once. The test programs are left
# out: they would double the cost (gtest in every one) for findings of little worth; LUMBRA_TIDY_TESTS=1 takes them.
skip="^$ROOT/(build|tests/)"
[ "${LUMBRA_TIDY_TESTS:-0}" = 1 ] && skip="^$ROOT/build"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Sources of one target are read in batches (LUMBRA_TIDY_BATCH, default 8): the UI framework's headers cost most
# of each source's time, and a batch parses and walks them once. Findings keep the sources' own paths.
mkdir "$out/batches"
mapfile -t batches < <("$ROOT/tools/tidy_batches.py" "$BUILD/compile_commands.json" "$out/batches" \
  "${LUMBRA_TIDY_BATCH:-8}" "$ROOT" "$skip" "${FILTER:-.}")
mapfile -t files < "$out/batches/sources"
if [ ${#files[@]} -eq 0 ]; then
  echo "tidy: no source files matched" >&2
  exit 2
fi
# GCC-only warning flags and -Werror of the compile commands must not turn clang's own warnings into
# errors: the compiler's warnings are GCC's business, tidy reports only its checks.
for i in "${!batches[@]}"; do printf '%s\0%s\0' "${batches[$i]}" "$out/$i.log"; done |
  xargs -0 -n 2 -P "$JOBS" sh -c '"$0" -p "$1" --config-file="$2/.clang-tidy" --quiet --header-filter="^$2/([^b]|b[^u]|bu[^i]|bui[^l]|buil[^d])" \
      --extra-arg=-Wno-unknown-warning-option --extra-arg=-Wno-error "$3" > "$4" 2>&1 || echo failed >> "$4"' \
      "$TIDY" "$out/batches" "$ROOT" || true
# A batch whose sources still clash (a name the grouping did not see) fails to compile: its sources are read
# one by one instead.
for i in "${!batches[@]}"; do
  grep -q 'clang-diagnostic-error' "$out/$i.log" || continue
  echo "tidy: the sources of ${batches[$i]##*/} clash in one batch; read one by one"
  : > "$out/$i.log"
  for unit in "${batches[$i]%.*}".[0-9]*.*; do
    "$TIDY" -p "$out/batches" --config-file="$ROOT/.clang-tidy" --quiet \
      --header-filter="^$ROOT/([^b]|b[^u]|bu[^i]|bui[^l]|buil[^d])" --extra-arg=-Wno-unknown-warning-option \
      --extra-arg=-Wno-error "$unit" >> "$out/$i.log" 2>&1 || echo failed >> "$out/$i.log"
  done
done

# A finding in a header shows once, however many files include it.
status=0
if grep -l -q -e '^failed$' "$out"/*.log 2>/dev/null; then
  status=1
fi
cat "$out"/*.log | grep -v -E '^([0-9]+ (warnings?|errors?)( and [0-9]+ errors?)? generated\.|failed)$' |
  awk '/^\/.*:[0-9]+:[0-9]+: (warning|error): / { show = !seen[$0]++ } show' || true
if [ $status -ne 0 ]; then
  echo "tidy: findings above (checks in .clang-tidy; a false positive gets a NOLINT(check) with its reason)" >&2
else
  echo "tidy: ${#files[@]} files clean"
fi
exit $status
