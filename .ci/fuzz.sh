#!/usr/bin/env bash
# Builds the fuzzers with clang and runs each from its seed corpus, one after the other, sharing
# a bounded time: half of it for the settings reader, a quarter each for the host's text
# conversion and the device command line (at least one second each). Fails on any crash, leak,
# time-out, memory limit or sanitizer report.
#   .ci/fuzz.sh [seconds]      (default 60, in all)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=build-fuzz
cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMORA_WERROR=ON >/dev/null
cmake --build "$build" -j6

# New inputs go to a corpus of the build's own, one per fuzzer; the committed seeds are only
# read. Findings (crash-*, leak-*, timeout-*, oom-*) land in the build folder, one per fuzzer.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
share() { local s=$(($1)); echo $((s < 1 ? 1 : s)); }
settings_time=$(share "seconds / 2")
text_time=$(share "seconds / 4")
command_line_time=$(share "seconds - settings_time - text_time")

# libFuzzer's progress goes to a log for each fuzzer; only its final statistics are shown,
# unless it fails.
failed=0
run() {
  local name=$1 time=$2 max_len=$3
  local findings="$build/findings/$name" log="$build/$name.log"
  rm -rf "$findings"
  mkdir -p "$build/corpus/$name" "$findings"
  echo "fuzz: $name for ${time} s"
  local status=0
  "$build/${name}_fuzzer" "$build/corpus/$name" "fuzz/corpus/$name" \
    -max_total_time="$time" -rss_limit_mb=2048 -timeout=10 -max_len="$max_len" \
    -artifact_prefix="$findings/" -print_final_stats=1 >"$log" 2>&1 || status=$?
  if ((status != 0)) || compgen -G "$findings/*" >/dev/null; then
    tail -n 60 "$log" >&2
    echo "fuzz: the $name fuzzer found a fault; findings in $findings/, its log in $log:" >&2
    ls -l "$findings/" >&2
    failed=1
    return
  fi
  grep -E '^(Done |stat::)' "$log"
}
run settings "$settings_time" 65536
run text "$text_time" 1024
run command_line "$command_line_time" 1024
((failed == 0)) || exit 1
echo "fuzz: no finding in ${seconds} s"
