#!/usr/bin/env bash
# The whole program's start-up and memory: pelmora launching a viewer that ends at once, without a
# settings file and with a 1 KiB one, timed alternately against a minimal launcher of the same
# viewer; and pelmora's resident size while its viewer runs, and its peak, without a settings file
# and with a 16 MiB one. Prints each figure with its goal (the goals of docs/performance.md);
# fails only when a run itself fails.
#   bench/run_startup.sh [BUILD_DIR] [RUNS]       (defaults: build, 1000)
set -euo pipefail
cd "$(dirname "$0")/.."
# Every run writes the shell queue: the whole benchmark runs in an IPC namespace of its own.
source scripts/private_ipc.sh
private_ipc_reenter "$0" "$@"

build=${1:-build}
runs=${2:-1000}
warmup=$((runs / 10))
bench="$build/bench"
pelmora="$build/pelmora.exe"
for program in "$pelmora" "$bench/minimal_launcher" "$bench/exit_viewer" "$bench/peak_viewer" \
               "$bench/startup_timer" "$bench/make_settings"; do
  [[ -x "$program" ]] || { echo "run_startup: build first (missing $program)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-startup-XXXXXX")
trap 'rm -rf "$work"' EXIT

# A folder as the program is installed: pelmora.exe (copied, since the settings file is found
# beside the real executable), its viewer, and perhaps its settings file.
install_folder() {  # folder viewer-program settings-bytes (0: none)
  mkdir -p "$1"
  cp "$pelmora" "$1/pelmora.exe"
  cp "$2" "$1/WT6explr.exe"
  if (($3 > 0)); then "$bench/make_settings" "$3" "$1/pelmora.ini" WT6explr.exe; fi
}
install_folder "$work/plain" "$bench/exit_viewer" 0
install_folder "$work/small" "$bench/exit_viewer" 1024
install_folder "$work/peak" "$bench/peak_viewer" 0
install_folder "$work/peak16" "$bench/peak_viewer" $((16 << 20))

verdict() { if awk "BEGIN { exit !($1) }"; then echo met; else echo "NOT met"; fi; }

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
if readelf -d "$pelmora" 2>/dev/null | grep -q NEEDED; then linking=dynamic; else linking=static; fi
echo "pelmora.exe: $pelmora, linked $linking, $(stat -c %s "$pelmora") bytes"
echo

document="report 2024.doc"
for kind in plain small; do
  result=$("$bench/startup_timer" "$runs" "$warmup" \
    -- "$work/$kind/pelmora.exe" "$document" \
    -- "$bench/minimal_launcher" "$work/$kind/WT6explr.exe" "$document")
  a=$(awk '$1 == "median_a_us" { print $2 }' <<<"$result")
  b=$(awk '$1 == "median_b_us" { print $2 }' <<<"$result")
  ratio=$(awk '$1 == "ratio" { print $2 }' <<<"$result")
  label=$([[ $kind == plain ]] && echo "without a settings file" || echo "with a 1 KiB settings file")
  goal=$([[ $kind == plain ]] && echo 1.03 || echo 1.06)
  echo "start-up $label, $runs runs each, alternating:"
  echo "  pelmora median ${a} us, minimal launcher median ${b} us, ratio $ratio (goal <= $goal: $(verdict "$ratio <= $goal"))"
done
echo

sizes_kib() {  # folder -> pelmora's VmRSS and VmHWM in KiB, as its viewer saw them
  rm -f "$1/peak.txt"
  "$1/pelmora.exe" "$document"
  awk '$1 == "VmRSS:" { now = $2 } $1 == "VmHWM:" { peak = $2 } END { print now, peak }' "$1/peak.txt"
}
read -r plain_now plain_peak < <(sizes_kib "$work/peak")
read -r large_now large_peak < <(sizes_kib "$work/peak16")
file_kib=$(( $(stat -c %s "$work/peak16/pelmora.ini") / 1024 ))
echo "resident size (VmRSS) while the viewer runs, and the peak (VmHWM) of the whole run:"
echo "  without a settings file: ${plain_now} KiB (goal <= 1024 KiB: $(verdict "$plain_now <= 1024")), peak ${plain_peak} KiB"
echo "  with a ${file_kib} KiB settings file: ${large_now} KiB (goal <= 1024 KiB: $(verdict "$large_now <= 1024")), peak ${large_peak} KiB (goal <= $((file_kib + 1024)) KiB: $(verdict "$large_peak <= $file_kib + 1024"))"
rm -f "$work/peak/peak.txt"
"$bench/minimal_launcher" "$work/peak/WT6explr.exe" "$document"
minimal_peak=$(awk '$1 == "VmHWM:" { print $2 }' "$work/peak/peak.txt")
echo "  for comparison, the minimal launcher: ${minimal_peak} KiB"
