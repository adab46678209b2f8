#!/usr/bin/env bash
# Formats the project's own C++ sources with the house style (.clang-format at the root).
#   tools/format.sh           reformat them in place
#   tools/format.sh --check   change nothing; show every line that is not formatted and fail
# The sources are the git-tracked and new (not ignored) .cpp/.h files; outside a git checkout, every one
# outside the build trees.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
FORMAT=$(command -v clang-format-14 || command -v clang-format)
cd "$ROOT"

if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.hpp' '*.c' |
    sort -u | while read -r f; do [ -f "$f" ] && echo "$f"; done)
else
  mapfile -t files < <(find . -path './build*' -prune -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \
    -o -name '*.c' \) -print | sed 's|^\./||' | sort)
fi

case "${1:-}" in
  "")
    printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$(nproc)" "$FORMAT" -i
    ;;
  --check)
    mapfile -t bad < <(printf '%s\0' "${files[@]}" |
      xargs -0 -n 24 -P "$(nproc)" sh -c '"$0" --dry-run "$@" 2>&1 | sed -n "s/^\(.*\):[0-9]*:[0-9]*: warning: .*/\1/p" |
        sort -u' "$FORMAT" | sort)
    if [ ${#bad[@]} -ne 0 ]; then
      for f in "${bad[@]:0:10}"; do
        # The first places of the first files; the fix mends them all.
        "$FORMAT" --dry-run "$f" 2>&1 | grep -E -A2 '^[^ ].*: (warning|error): ' | head -n 9 || true
      done
      echo "format: ${#bad[@]} file(s) not in the house style ($("$FORMAT" --version | sed 's/.*version //')):" >&2
      printf '  %s\n' "${bad[@]}" >&2
      echo "format: fix with   tools/format.sh   (or: clang-format -i ${bad[*]})" >&2
      exit 1
    fi
    echo "format: ${#files[@]} files in the house style"
    ;;
  *)
    echo "usage: $0 [--check]" >&2
    exit 2
    ;;
esac
