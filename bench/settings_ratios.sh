#!/usr/bin/env bash
# The settings load against its floor for every file of the settings benchmark: runs
# pelmora_settings_bench with interleaved repetitions and prints, for each file, the medians of
# the load and of its floor and their ratio against the goal: within 1.4x of the floor for a 1 KiB
# file, within 2x for files of hostile shapes, none for the other sizes of random files (whose
# goal is inih's time, docs/performance.md). Then the matching alone, in memory, against a scan
# of the same text, within 2x.
#   bench/settings_ratios.sh [BUILD_DIR] [REPETITIONS] [FILTER]    (defaults: build, 10, all)
# FILTER is a regular expression on what follows the benchmark's name: the shape and the size,
# or the size alone for the random files ('1048576/', 'bracket_lines/', 'lines/16777216/').
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
repetitions=${2:-10}
filter=${3:-.}
bench="$build/bench/pelmora_settings_bench"
[[ -x "$bench" ]] || { echo "settings_ratios: build first (missing $bench)" >&2; exit 1; }

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'), $repetitions interleaved repetitions, medians"
"$bench" --benchmark_filter="^(LoadLaunchSettings|FloorOfSixReads|MatchInMemory|ScanInMemory)[A-Za-z]*/($filter)" \
  --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
  awk -F, '
    # One row a benchmark for a single repetition, else its median.
    $1 ~ /\/real_time(_median)?"$/ {
      name = $1
      gsub(/"/, "", name)
      sub(/\/real_time(_median)?$/, "", name)
      kind = name
      sub(/\/.*/, "", kind)
      file = substr(name, length(kind) + 2)
      if (file !~ /\//) file = "random/" file
      if (kind ~ /^LoadLaunchSettings/) load[file] = $3
      else if (kind ~ /^FloorOfSixReads/) floor_[file] = $3
      else if (kind == "MatchInMemory") match_[file] = $3
      else scan[file] = $3
      if (!(file in seen)) { seen[file] = 1; order[++n] = file }
    }
    function table(title, a, b, aname, bname,    i, f, r, size, limit, goal) {
      printf "\n%s\n%-32s %14s %14s %8s  %s\n", title, "file", aname " (us)", bname " (us)", "ratio", "goal"
      for (i = 1; i <= n; ++i) {
        f = order[i]
        if (!(f in a) || !(f in b)) continue
        r = a[f] / b[f]
        size = f
        sub(/.*\//, "", size)
        limit = f !~ /^random\// || aname == "match" ? 2 : size + 0 == 1024 ? 1.4 : 0
        goal = limit == 0 ? "none" : (r <= limit ? "<= " limit ": met" : "<= " limit ": NOT met")
        printf "%-32s %14.1f %14.1f %8.2f  %s\n", f, a[f], b[f], r, goal
      }
    }
    END {
      # By shape, then size.
      for (i = 2; i <= n; ++i) {
        for (j = i; j > 1; --j) {
          split(order[j - 1], x, "/")
          split(order[j], y, "/")
          if (x[1] < y[1] || (x[1] == y[1] && x[2] + 0 <= y[2] + 0)) break
          t = order[j]; order[j] = order[j - 1]; order[j - 1] = t
        }
      }
      table("LoadLaunchSettings from a file against six reads and scans of it:", load, floor_, "load", "floor")
      table("The matching of a load in memory against six scans of the same text:", match_, scan, "match", "scan")
    }'
