#!/usr/bin/env bash
# CI for the Windows build: installs what a fresh machine lacks, builds the Windows programs
# and their tests with mingw-w64, and runs the tests under Wine on an X server of their own.
# Takes a fresh Wine prefix every run, made only once every package is in, and leaves nothing
# running: the X server and the Wine server it started are stopped on the way out.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++-mingw-w64-x86-64 libgtest-dev googletest wine wine64 xvfb xauth
          fonts-wqy-microhei)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-wine.XXXXXX")
xvfb_pid=""
export WINEPREFIX="$work/prefix" WINEARCH=win64
# Debian's wine prints a hint about its 32-bit part unless WINEDEBUG begins with -all; the
# prompts for Wine's .NET and HTML engines would wait for an answer nobody gives.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k 2>/dev/null || true
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== X server for the Windows tests"
# The device's panel size in its own orientation. Xvfb names its display through the pipe
# once it accepts connections; reading it waits for that.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 720x480x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r display <"$work/display"
export DISPLAY=":$display"

echo "== Wine prefix"
# Wine's own notes while it makes a prefix are kept unless something fails.
wineboot --init >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; exit 1; }
wineserver -w
# One Wine server for all the programs from here on, instead of one started for each.
wineserver -p
# Without a window manager every window's close stalls for about two seconds unless Wine
# manages the windows itself.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null

echo "== Windows build and its tests under Wine"
cmake --preset windows && cmake --build --preset windows && ctest --preset windows
