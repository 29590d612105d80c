#!/usr/bin/env bash
# pelmora-ini set on settings files of 256 KiB, 1 MiB and 4 MiB (bench/make_settings: random
# sections and entries, [common] with RUN and MODE last): the median wall time of changing RUN of
# [common], each run on a fresh copy of the file, and the ratio of 4 MiB to 256 KiB against the
# goal: linear, 4 MiB within 20x of 256 KiB, and every size under a second. Fails when a set
# fails or does not leave the launcher reading the new value.
#   bench/run_set.sh [BUILD_DIR] [RUNS]       (defaults: build, 5)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
runs=${2:-5}
ini="$build/pelmora-ini"
make_settings="$build/bench/make_settings"
for program in "$ini" "$make_settings"; do
  [[ -x "$program" ]] || { echo "run_set: build first (missing $program)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-set-XXXXXX")
trap 'rm -rf "$work"' EXIT

median() { sort -n | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
verdict() { if awk "BEGIN { exit !($1) }"; then echo met; else echo "NOT met"; fi; }

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'), $runs runs a size, medians"
declare -A took
for bytes in 262144 1048576 4194304; do
  "$make_settings" "$bytes" "$work/original.ini" Viewer.exe
  entries=$(iconv -f UTF-16LE -t UTF-8 "$work/original.ini" | grep -c '=' || true)
  times=()
  for ((run = 0; run < runs; ++run)); do
    cp "$work/original.ini" "$work/pelmora.ini"
    start=$(date +%s%N)
    "$ini" set "$work/pelmora.ini" common RUN Other.exe
    end=$(date +%s%N)
    times+=($(((end - start) / 1000)))
  done
  [[ $("$ini" get "$work/pelmora.ini" common RUN) == Other.exe ]] || {
    echo "run_set: the launcher does not read the new RUN after set on $bytes bytes" >&2
    exit 1
  }
  took[$bytes]=$(printf '%s\n' "${times[@]}" | median)
  echo "set on $bytes bytes ($entries entries): median ${took[$bytes]} us (runs: ${times[*]})"
done
ratio=$(awk -v a="${took[4194304]}" -v b="${took[262144]}" 'BEGIN { printf "%.2f", a / b }')
echo "4 MiB against 256 KiB: ratio $ratio (goal <= 20: $(verdict "$ratio <= 20"))"
echo "4 MiB under a second: ${took[4194304]} us ($(verdict "${took[4194304]} < 1000000"))"
