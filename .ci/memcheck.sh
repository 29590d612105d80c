#!/usr/bin/env bash
# One whole launch of the program under valgrind's memcheck, with a settings file: no error and
# no leak of any kind. valgrind cannot intercept malloc in a static program, so this uses a
# build of its own with the program linked dynamically (PELMORA_STATIC=OFF).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-memcheck
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMORA_STATIC=OFF -DPELMORA_WERROR=ON >/dev/null
cmake --build "$build" -j6 --target pelmora recording_viewer_exits make_settings

work=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-memcheck-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$build/pelmora.exe" "$work/pelmora.exe"
cp "$build/tests/badinput/recording_viewer_exits" "$work/Viewer.exe"
# 64 KiB of sections with [common] RUN=Viewer.exe and MODE=0 at the end.
"$build/bench/make_settings" 65536 "$work/pelmora.ini" Viewer.exe

document='memcheck "run" 文档.doc'
# The launch writes the shell queue: in an IPC namespace of its own.
source scripts/private_ipc.sh
in_private_ipc valgrind --quiet --error-exitcode=1 --leak-check=full --show-leak-kinds=all \
  --errors-for-leak-kinds=all --track-origins=yes \
  "$work/pelmora.exe" "$document"

# The launch really happened: the viewer named by the settings file received the document.
recorded=()
[[ -f "$work/Viewer.exe.argv" ]] && mapfile -d '' recorded <"$work/Viewer.exe.argv"
if ((${#recorded[@]} != 2)) || [[ "${recorded[1]}" != "$document" ]]; then
  echo "memcheck: the viewer did not receive the document" >&2
  exit 1
fi
echo "memcheck: a whole launch with a settings file, no error and no leak"
