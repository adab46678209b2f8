#!/bin/sh
# Runs ardour's VST3 scanner on a bundle: it must load it (exit 0) and report the expected MIDI inputs and
# output channels.   check_vst3_scan.sh <scanner> <bundle.vst3> <midi inputs> <output channels>
set -u
scanner=$1 bundle=$2 midi=$3 outs=$4
out=$(LD_LIBRARY_PATH="$(dirname "$scanner")${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$scanner" -f -v "$bundle" 2>&1)
rc=$?
printf '%s\n' "$out"
[ $rc -eq 0 ] || { echo "FAIL: scanner exit code $rc"; exit 1; }
printf '%s\n' "$out" | grep -q "n_midi_inputs=\"$midi\"" || { echo "FAIL: expected $midi MIDI input(s)"; exit 1; }
printf '%s\n' "$out" | grep -q "n_outputs=\"$outs\"" || { echo "FAIL: expected $outs output channels"; exit 1; }
echo PASS
