#!/bin/sh
# The install step puts every module of the bundle in place without debug information; the debug
# information stays in a separate file outside the bundle, named by the installed module's debug link.
#   check_install_debug.sh <cmake> <install script> <bundle.vst3> <objcopy> <readelf> <scan probe>
set -u
cmake=$1 script=$2 bundle=$3 objcopy=$4 readelf=$5 probe=$6
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
LUMBRA_VST3_DIR="$work/vst3" "$cmake" -DBUNDLE="$bundle" -DOBJCOPY="$objcopy" -DDEBUG_DIR="$work/debug" \
  -P "$script" || { echo "FAIL: install"; exit 1; }
name=$(basename "$bundle")
bad=0
found=0
for installed in "$work/vst3/$name"/Contents/*-linux/*.so; do
  [ -f "$installed" ] || continue
  found=$((found + 1))
  arch=$(basename "$(dirname "$installed")")
  debug="$work/debug/$arch/$(basename "$installed").debug"
  sections=$("$readelf" -S -W "$installed")
  if printf '%s\n' "$sections" | grep -q '\.debug_info'; then
    echo "FAIL: $installed carries debug information"; bad=1
  fi
  printf '%s\n' "$sections" | grep -q '\.gnu_debuglink' || { echo "FAIL: $installed has no debug link"; bad=1; }
  "$readelf" -S -W "$debug" 2>/dev/null | grep -q '\.debug_info' || { echo "FAIL: no debug information in $debug"; bad=1; }
done
[ "$found" -ge 2 ] || { echo "FAIL: expected the plug-in module and its engine, found $found module(s)"; bad=1; }
# What was installed still loads and scans.
"$probe" "$work/vst3/$name" >/dev/null || { echo "FAIL: the installed bundle does not scan"; bad=1; }
[ $bad -eq 0 ] && echo PASS
exit $bad
