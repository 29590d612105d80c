#!/usr/bin/env bash
# Takes the screenshot of the launcher's window for the docs: pelmora.exe of the Windows build
# under Wine, on an X server of its own at the device's portrait size, with a fresh Wine prefix
# (removed afterwards). Needs the Windows build (cmake --preset windows && cmake --build
# --preset windows) and Debian's wine, wine64, xvfb, imagemagick and fonts-wqy-microhei, whose
# face draws "退出".
#   scripts/screenshot.sh [BUILD_FOLDER [PNG]]   (build-windows and docs/screenshot.png)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-windows}
out=${2:-docs/screenshot.png}
for tool in wine wineboot wineserver winepath Xvfb import; do
  command -v "$tool" >/dev/null || { echo "screenshot.sh: $tool is missing" >&2; exit 1; }
done
for program in pelmora.exe bin/pelmora_win32_probe.exe bin/pelmora_win32_pose.exe; do
  [[ -f "$build/$program" ]] || { echo "screenshot.sh: $build/$program is not built" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-screenshot.XXXXXX")
xvfb_pid=""
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k 2>/dev/null || true
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 480x720x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r display <"$work/display"
export DISPLAY=":$display"
wineboot --init >/dev/null 2>&1
wineserver -w
wineserver -p
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null

mkdir "$work/run"
cp "$build/pelmora.exe" "$work/run/pelmora.exe"
cp "$build/bin/pelmora_win32_probe.exe" "$work/run/WT6explr.exe"
# The pose program says "ready" once the window is drawn and holds it until it reads a line.
coproc POSE { wine "$build/bin/pelmora_win32_pose.exe" "$(winepath -w "$work/run")"; }
read -r ready <&"${POSE[0]}"
[[ "${ready%$'\r'}" == ready ]] || { echo "screenshot.sh: the window did not come up" >&2; exit 1; }
import -window root "$out"
echo done >&"${POSE[1]}"
wait "$POSE_PID"
echo "screenshot.sh: wrote $out"
