#!/bin/sh
# A build of the bundle's skin by skinbuild, on a copy of its resources (the tool keeps its data folder there;
# the log.conf shows the build's lines), must start no process.
#   check_skinbuild_no_child.sh <strace> <skinbuild> <bundle resources>
set -eu
strace=$1 skinbuild=$2 resources=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$resources" "$work/resources"
echo "gui notice" > "$work/resources/log.conf"
exec "$(dirname "$0")/../../support/check_no_child_process.sh" "$strace" "$skinbuild" --contents \
    "$work/resources/lumbra_vst3.xml" --resources "$work/resources" "$work/resources/lumbra_vst3_gui.xml" --strict
