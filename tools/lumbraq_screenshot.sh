#!/usr/bin/env bash
# A PNG screenshot of "Lumbra Q" with the built bundle and the demo skin, taken in a virtual X server of its own.
# The program finds its folders from its own path, so it runs from a temporary copy of its tree; a temporary user
# data folder holds a "standalone.pref" that opens the Null output device (no sound card needed), and its
# dead-line ends it. Prints the picture's path.
#   tools/lumbraq_screenshot.sh [build folder] [out.png]
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SELF="$ROOT/tools/lumbraq_screenshot.sh"
# Only a program that never shows a painted window reaches its dead-line; on a busy machine that can take long.
DEAD_LINE=300

# Inside the X server: start the program, wait for its window, until the window kept its size between two looks
# (it opens small and takes the editor's size a moment later) and shows the painted editor, keep that picture,
# then end the program with an interrupt (the same quit path as the dead-line).
if [ "${1:-}" = "--inside-server" ]; then
  work=$2 out=$3
  XDG_DATA_HOME="$work/xdg" HOME="$work/home" "$work/a/b/Lumbra Q" --dead-line "$DEAD_LINE" \
    > "$work/output.txt" 2>&1 &
  pid=$!
  # The window's geometry as "WxH+X+Y" while it is viewable, else nothing.
  window_geometry() {
    local id info x y w h
    # The UI framework names its windows in UTF-8, which `xwininfo -name` does not match: read the tree.
    id=$(xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "Lumbra Q":.*/\1/p' | head -n 1)
    [ -n "$id" ] || return 0
    info=$(xwininfo -id "$id" 2>/dev/null || true)
    grep -q "Map State: IsViewable" <<< "$info" || return 0
    x=$(sed -n 's/.*Absolute upper-left X: *//p' <<< "$info")
    y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<< "$info")
    w=$(sed -n 's/.*Width: *//p' <<< "$info")
    h=$(sed -n 's/.*Height: *//p' <<< "$info")
    echo "${w}x${h}+${x}+${y}"
  }
  # The number of colours in the window's part of the screen, cut out into $out.
  window_colours() {
    xwd -root -silent -out "$work/screen.xwd" &&
      convert "$work/screen.xwd" -crop "$1" +repage "png:$out" &&
      convert "$out" -format '%k' info:
  }
  geometry= shown=0
  while kill -0 "$pid" 2>/dev/null; do
    seen=$(window_geometry)
    # An editor that painted shows hundreds of colours; an empty window one.
    if [ -n "$seen" ] && [ "$seen" = "$geometry" ] && [ "$(window_colours "$seen" || echo 0)" -ge 200 ]; then
      shown=1
      break
    fi
    geometry=$seen
    sleep 0.1
  done
  if [ "$shown" -eq 0 ]; then
    wait "$pid" || true
    echo "Lumbra Q showed no painted window; it wrote:" >&2
    cat "$work/output.txt" >&2
    exit 1
  fi
  kill -INT "$pid"
  rc=0
  wait "$pid" || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "Lumbra Q ended with exit code $rc; it wrote:" >&2
    cat "$work/output.txt" >&2
  fi
  exit "$rc"
fi

BUILD=${1:-$ROOT/build}
OUT=${2:-$BUILD/lumbra_q.png}
cache_value() { sed -n "s/^$1:INTERNAL=//p" "$BUILD/CMakeCache.txt"; }
program=$(cache_value LUMBRA_Q_PROGRAM)
tree=$(cache_value LUMBRA_Q_TREE)
if [ ! -x "$program" ] || [ ! -d "$tree/data/resources" ]; then
  echo "Lumbra Q is not built in $BUILD (target lumbra_q)" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/a/b" "$work/data/resources" "$work/home" "$work/xdg/Velmaro/Lumbra Q/tmp"
cp "$program" "$work/a/b/Lumbra Q"
for entry in "$tree/data/resources"/*; do
  ln -s "$entry" "$work/data/resources/"
done
cat > "$work/xdg/Velmaro/Lumbra Q/tmp/standalone.pref" <<'PREF'
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="AudioDeviceOutputType" val="Null"/>
</PROPERTIES>
PREF
mkdir -p "$(dirname "$OUT")"
OUT=$(cd "$(dirname "$OUT")" && pwd)/$(basename "$OUT")
"$ROOT/tests/support/xvfb_window.sh" "$SELF" --inside-server "$work" "$OUT"
echo "$OUT"
