# Sourced by the scripts that run Windows programs under Wine: wine_session_start SIZE makes a
# fresh Wine prefix and an X server of its own at SIZE (such as 720x480x24) and exports WINEPREFIX
# and DISPLAY; both are stopped and removed when the script exits. The folder wine_work holds
# them and may take the caller's own files too.

wine_session_start() {
  wine_work=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-wine.XXXXXX")
  wine_xvfb_pid=""
  export WINEPREFIX="$wine_work/prefix" WINEARCH=win64
  # Debian's Wine server keeps its socket in a folder wine-XXXXXX of TMPDIR, which outlives it:
  # under the session's own folder it goes with the rest.
  mkdir "$wine_work/tmp"
  export TMPDIR="$wine_work/tmp"
  # Debian's wine prints a hint about its 32-bit part unless WINEDEBUG begins with -all; the
  # prompts for Wine's .NET and HTML engines would wait for an answer nobody gives.
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  trap wine_session_stop EXIT

  # Xvfb names its display through the pipe once it accepts connections; reading it waits for
  # that.
  mkfifo "$wine_work/display"
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$wine_work/display" >"$wine_work/xvfb.log" 2>&1 &
  wine_xvfb_pid=$!
  local display
  read -r display <"$wine_work/display"
  export DISPLAY=":$display"

  # Wine's own notes while it makes a prefix are kept unless something fails.
  wineboot --init >"$wine_work/wineboot.log" 2>&1 || { cat "$wine_work/wineboot.log"; exit 1; }
  wineserver -w
  if [[ -f "$WINEPREFIX/wineserver" && ! -d "$TMPDIR/$(cat "$WINEPREFIX/wineserver")" ]]; then
    echo "wine_session: the Wine server's folder is not in $TMPDIR" >&2
    exit 1
  fi
  # Wine draws the title bar's buttons with the face Marlett. Debian's Wine has it in fonts-wine,
  # which a new prefix does not take by itself: without it in the prefix's fonts the buttons show
  # as letters.
  if [[ -f /usr/share/wine/fonts/marlett.ttf ]]; then
    cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
  fi
  # One Wine server for all the programs from here on, instead of one started for each.
  wineserver -p
  # Without a window manager every window's close stalls for about two seconds unless Wine
  # manages the windows itself.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null
  # Wine's dialog face, Tahoma, has no Chinese glyphs, so the Exit box's "退出程序?" would show
  # as empty boxes: it is linked to WenQuanYi Micro Hei (fonts-wqy-microhei), which has them.
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
    /v Tahoma /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f >/dev/null
}

wine_session_stop() {
  wineserver -k 2>/dev/null || true
  if [[ -n "$wine_xvfb_pid" ]]; then
    kill "$wine_xvfb_pid" 2>/dev/null || true
    wait "$wine_xvfb_pid" 2>/dev/null || true
  fi
  # Wine without Debian's change keeps the server's folder in /tmp/.wine-UID, named after the
  # prefix's device and inode, whatever TMPDIR says: that one folder goes too.
  local server
  if server=$(stat -c '%d %i' "$WINEPREFIX" 2>/dev/null); then
    read -r dev ino <<<"$server"
    rm -rf "/tmp/.wine-$(id -u)/server-$(printf '%x-%x' "$dev" "$ino")"
    rmdir "/tmp/.wine-$(id -u)" 2>/dev/null || true
  fi
  rm -rf "$wine_work"
}
