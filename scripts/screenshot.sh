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

source scripts/wine_session.sh
wine_session_start 480x720x24
work=$wine_work

mkdir "$work/run"
cp "$build/pelmora.exe" "$work/run/pelmora.exe"
cp "$build/bin/pelmora_win32_probe.exe" "$work/run/WT6explr.exe"
# Portrait, so that the window is laid out as the screen stands while the viewer runs.
{ printf '\xff\xfe'; printf '[common]\r\nMODE=0\r\n' | iconv -f UTF-8 -t UTF-16LE; } >"$work/run/pelmora.ini"
# The pose program says "ready" once the window is drawn and holds it until it reads a line.
coproc POSE { wine "$build/bin/pelmora_win32_pose.exe" "$(winepath -w "$work/run")"; }
read -r ready <&"${POSE[0]}"
[[ "${ready%$'\r'}" == ready ]] || { echo "screenshot.sh: the window did not come up" >&2; exit 1; }
import -window root "$out"
echo done >&"${POSE[1]}"
wait "$POSE_PID"
echo "screenshot.sh: wrote $out"
