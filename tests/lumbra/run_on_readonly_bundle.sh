#!/bin/sh
# Runs a command against a read-only copy of a bundle, as on a system-wide install:
#   run_on_readonly_bundle.sh <bundle.vst3> <command> [args...]
# The copy's path is given in LUMBRA_TEST_BUNDLE and replaces the argument "@BUNDLE@". HOME and
# XDG_DATA_HOME point into a fresh folder the command may write. The copy is a read-only bind mount in a
# mount namespace of its own; where mounts are not allowed, a copy owned by root run as the user "nobody".
# Exits 77 (skipped) only when neither can be made.
set -u
bundle=$1; shift
[ -d "$bundle/Contents" ] || { echo "no bundle at $bundle"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/lumbra-ro-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
ro="$work/ro/$(basename "$bundle")"
mkdir -p "$ro" "$work/home/.local/share"

# Inside a private mount namespace: mount, prove it refuses writes, run the command.
inner='
  bundle=$1 ro=$2 home=$3; shift 3
  mount --bind "$bundle" "$ro" && mount -o remount,bind,ro "$ro" || exit 90
  if touch "$ro/Contents/.write-probe" 2>/dev/null; then echo "FAIL: the mount is writable"; exit 1; fi
  n=0; for a in "$@"; do [ "$a" = "@BUNDLE@" ] && a=$ro; set -- "$@" "$a"; n=$((n+1)); done; shift $n
  exec env LUMBRA_TEST_BUNDLE="$ro" HOME="$home" XDG_DATA_HOME="$home/.local/share" "$@"'

if [ "$(id -u)" -eq 0 ]; then
  unshare --mount --propagation private sh -c "$inner" sh "$bundle" "$ro" "$work/home" "$@"
else
  unshare --map-root-user --mount sh -c "$inner" sh "$bundle" "$ro" "$work/home" "$@"
fi
rc=$?
[ $rc -ne 90 ] && exit $rc
echo "read-only bind mount not possible here, trying a root-owned copy run as nobody"

if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null 2>&1; then
  echo "SKIP: neither a read-only mount nor a run as another user is possible here"
  exit 77
fi
rmdir "$ro"
cp -a "$bundle" "$ro" && chown -R root:root "$ro" && chmod -R a-w,a+rX "$ro" || exit 1
chown -R nobody "$work/home"
if setpriv --reuid=nobody --regid=nogroup --clear-groups touch "$ro/Contents/.write-probe" 2>/dev/null; then
  echo "FAIL: the copy is writable for nobody"; exit 1
fi
n=0; for a in "$@"; do [ "$a" = "@BUNDLE@" ] && a=$ro; set -- "$@" "$a"; n=$((n+1)); done; shift $n
setpriv --reuid=nobody --regid=nogroup --clear-groups \
  env LUMBRA_TEST_BUNDLE="$ro" HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" "$@"
