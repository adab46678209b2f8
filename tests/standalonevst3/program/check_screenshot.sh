#!/usr/bin/env bash
# The main job's screenshot of "Lumbra Q": taken once the window has its final size (the editor's 960 x 640 under
# the 24 pixel menu bar), with the editor painted in it.
#   check_screenshot.sh <tools/lumbraq_screenshot.sh> <build folder>
set -euo pipefail
tool=$1 build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" "$build" "$work/lumbra_q.png" > /dev/null
size=$(identify -format '%wx%h' "$work/lumbra_q.png")
colours=$(convert "$work/lumbra_q.png" -format '%k' info:)
echo "screenshot: $size, $colours colours"
if [ "$size" != "960x664" ]; then
  echo "the screenshot is $size, not the window's final 960x664" >&2
  exit 1
fi
if [ "$colours" -lt 200 ]; then
  echo "the screenshot shows no painted editor ($colours colours)" >&2
  exit 1
fi
