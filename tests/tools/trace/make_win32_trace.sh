#!/usr/bin/env bash
# Makes win32_welcome.jsonl, the device trace of one launch of the Windows program under Wine,
# for the tests of pelmora-trace: pelmora.exe of the Windows build with the sample viewer beside
# it in C:\pelmora, the document welcome.doc, no settings file, a stand-in shell
# (stand_in_shell.cpp: the "CTaskBar" window and the shell queue's mailslot) that starts it, a
# fresh Wine prefix and an X server of its own at the device's panel size. Needs the Windows
# build (cmake --preset windows && cmake --build --preset windows) and Debian's wine, wine64,
# xvfb and g++-mingw-w64-x86-64.
#   tests/tools/trace/make_win32_trace.sh [BUILD_FOLDER [OUTPUT]]   (build-windows and
#   tests/tools/trace/win32_welcome.jsonl)
set -euo pipefail
cd "$(dirname "$0")/../../.."
build=${1:-build-windows}
out=${2:-tests/tools/trace/win32_welcome.jsonl}
for tool in wine wineboot wineserver Xvfb x86_64-w64-mingw32-g++-posix; do
  command -v "$tool" >/dev/null || { echo "make_win32_trace.sh: $tool is missing" >&2; exit 1; }
done
for program in pelmora.exe WT6explr.exe; do
  [[ -f "$build/$program" ]] || { echo "make_win32_trace.sh: $build/$program is not built" >&2; exit 1; }
done

source scripts/wine_session.sh
wine_session_start 720x480x24

# The stand-in shell, built with the project's warnings.
x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -Wall -Wextra -Wpedantic -Wshadow -Wconversion \
  -Wno-sign-conversion -Werror -municode -static -I. -o "$wine_work/stand_in_shell.exe" \
  tests/tools/trace/stand_in_shell.cpp

# A fixed folder inside the prefix, so that the paths in the trace are the same at every run.
run="$WINEPREFIX/drive_c/pelmora"
mkdir "$run"
cp "$build/pelmora.exe" "$build/WT6explr.exe" "$run/"
cp samples/welcome.doc "$run/welcome.doc"

PELMORA_TRACE='C:\pelmora\trace.jsonl' wine "$wine_work/stand_in_shell.exe" \
  'C:\pelmora\pelmora.exe' welcome.doc | tr -d '\r'
cp "$run/trace.jsonl" "$out"
echo "make_win32_trace.sh: wrote $out ($(wc -l <"$out") calls)"
