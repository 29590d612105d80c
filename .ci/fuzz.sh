#!/usr/bin/env bash
# Builds the settings reader's fuzzer with clang and runs it for a bounded time from the seed
# corpus. Fails on any crash, leak, time-out, memory limit or sanitizer report.
#   .ci/fuzz.sh [seconds]      (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=build-fuzz
cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMORA_WERROR=ON >/dev/null
cmake --build "$build" -j6

# New inputs go to a corpus of the build's own; the committed seeds are only read. Findings
# (crash-*, leak-*, timeout-*, oom-*) land in the build folder.
rm -rf "$build/findings"
mkdir -p "$build/corpus" "$build/findings"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# libFuzzer's progress goes to a log; only its final statistics are shown, unless it fails.
status=0
"$build/settings_fuzzer" "$build/corpus" fuzz/corpus \
  -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=65536 \
  -artifact_prefix="$build/findings/" -print_final_stats=1 >"$build/fuzz.log" 2>&1 || status=$?
if ((status != 0)) || compgen -G "$build/findings/*" >/dev/null; then
  tail -n 60 "$build/fuzz.log" >&2
  echo "fuzz: the settings fuzzer found a fault; findings in $build/findings/, its log in $build/fuzz.log:" >&2
  ls -l "$build/findings/" >&2
  exit 1
fi
grep -E '^(Done |stat::)' "$build/fuzz.log"
echo "fuzz: no finding in ${seconds} s"
