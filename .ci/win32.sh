#!/usr/bin/env bash
# CI for the Windows build: installs what a fresh machine lacks, builds the Windows programs
# and their tests with mingw-w64, and runs the tests under Wine on an X server of their own.
# Takes a fresh Wine prefix every run, made only once every package is in, and leaves nothing
# running: the X server and the Wine server it started are stopped on the way out.
set -euo pipefail
cd "$(dirname "$0")/.."

# fonts-wine holds Marlett, the face Wine draws the title bar's buttons with (without it they
# are letters); scripts/wine_session.sh puts it into each prefix.
packages=(cmake g++-mingw-w64-x86-64 libgtest-dev googletest wine wine64 xvfb xauth
          fonts-wqy-microhei fonts-wine)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  # Another apt-get or dpkg may hold the package lock: wait for it rather than fail at once.
  apt-get -o DPkg::Lock::Timeout=900 update -qq
  apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
fi

echo "== X server and Wine prefix for the Windows tests"
# The device's panel size in its own orientation.
source scripts/wine_session.sh
wine_session_start 720x480x24

echo "== Windows build and its tests under Wine"
cmake --preset windows && cmake --build --preset windows && ctest --preset windows
