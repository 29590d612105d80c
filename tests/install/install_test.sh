#!/usr/bin/env bash
# Installs the build into a temporary folder (DESTDIR) and runs what landed there: the launcher
# through its link in bin/ on the installed sample document, in real mode with its real desktop's
# helper, then with settings written through the link beside it, which a second install keeps;
# and the tools, each with its version and its manual page. Nothing is installed on this machine, and the launcher runs in an IPC namespace of
# its own.
#   install_test.sh BUILD VERSION BINDIR LIBEXECDIR ETCDIR DOCDIR MANDIR
# The folders are the build's own, absolute (CMAKE_INSTALL_FULL_*), as the install puts them
# below DESTDIR. Status 77 (skipped) where the system refuses a private IPC namespace.
set -euo pipefail
build=$1 version=$2 bindir=$3 libexec=$4 etc=$5 doc=$6 mandir=$7
source "$(dirname "$0")/../../scripts/private_ipc.sh"
in_private_ipc true || exit 77

work=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root
# The launcher takes a path of fewer than 150 characters: below a long temporary folder the
# installed one could not start its viewer.
if ((${#root} + ${#libexec} + 12 >= 150)); then
  echo "install: the temporary folder $work is too long for the installed launcher's path to fit its 150-character buffer (set TMPDIR to a shorter folder)" >&2
  exit 77
fi
failed=0
fail() { echo "install: $*" >&2; failed=1; }

# Under umask 000, so that the folders and files must have the modes the install gives them.
(umask 000 && DESTDIR=$root "${CMAKE:-cmake}" --install "$build") >"$work/install.log" ||
  { cat "$work/install.log" >&2; echo "install: cmake --install failed" >&2; exit 1; }
writable=$(find "$root" ! -type l -perm /022)
[[ -z $writable ]] || fail "installed under umask 000, others may write:
$writable"
pelmora=$root$bindir/pelmora
ini=$root$bindir/pelmora-ini

# The layout: the command on the PATH is a link to the launcher, the viewer is beside it, and
# so is a link to the settings file.
[[ -L $pelmora && $(readlink -f "$pelmora") == "$root$libexec/pelmora.exe" ]] ||
  fail "bin/pelmora is no link to $libexec/pelmora.exe"
[[ -x $root$libexec/WT6explr.exe ]] || fail "no sample viewer beside the launcher"
[[ -L $root$libexec/pelmora.ini && $(readlink -f "$root$libexec/pelmora.ini") == "$root$etc/pelmora.ini" ]] ||
  fail "$libexec/pelmora.ini is no link to $etc/pelmora.ini"

# The sample settings file is in the launcher's form, with the default viewer and landscape and
# no trap.
if ! "$ini" check "$root$libexec/pelmora.exe" >"$work/check.txt" 2>&1 ||
   ! grep -qx "settings file: $root$libexec/pelmora.ini" "$work/check.txt" ||
   ! grep -qx 'viewer: "WT6explr.exe"' "$work/check.txt" ||
   ! grep -qx 'display mode: 2 (landscape)' "$work/check.txt"; then
  fail "the installed settings file is not the sample the launcher reads in full:"
  cat "$work/check.txt" >&2
fi

# The installed launcher, started through its link, runs the sample viewer on the sample.
status=0
in_private_ipc "$pelmora" "$root$doc/samples/welcome.doc" >"$work/out.txt" 2>"$work/err.txt" || status=$?
if ((status != 0)) || [[ -s $work/err.txt ]] ||
   [[ $(head -n 3 "$work/out.txt") != "WT6explr.exe received 1 argument:
  1: «$root$doc/samples/welcome.doc»
The start of «$root$doc/samples/welcome.doc»:" ]]; then
  fail "the installed launcher did not run the sample viewer on the sample (status $status):"
  cat "$work/out.txt" "$work/err.txt" >&2
fi

# In real mode the installed launcher finds its real desktop's helper beside it, and the helper
# answers that no desktop is named (none is given it, nor a runtime folder to put back in); it
# names WAYLAND_DISPLAY too when it was built with the output-management client.
if [[ -x $build/pelmora-desktop ]]; then
  status=0
  (unset SWAYSOCK DISPLAY WAYLAND_DISPLAY XDG_RUNTIME_DIR
   PELMORA_DISPLAY=real in_private_ipc "$pelmora" "$root$doc/samples/welcome.doc") >/dev/null 2>"$work/err.txt" ||
    status=$?
  [[ $status == 0 && $(cat "$work/err.txt") == "pelmora: neither SWAYSOCK"?(", WAYLAND_DISPLAY")" nor DISPLAY names a desktop: the screen is not turned and the panel not hidden" ]] ||
    fail "the installed launcher did not reach its real desktop's helper (status $status): $(cat "$work/err.txt")"
fi

# Settings written through the link beside the launcher reach it: its RUN (which it honours only
# when it can open the file for writing, through the link) and its MODE.
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"$0.args"\n' >"$root$libexec/Recorder.exe"
chmod +x "$root$libexec/Recorder.exe"
"$ini" set "$root$libexec/pelmora.ini" common RUN Recorder.exe
"$ini" set "$root$libexec/pelmora.ini" common MODE 0
[[ -L $root$libexec/pelmora.ini ]] || fail "pelmora-ini set replaced the link with a file"
status=0
PELMORA_TRACE=$work/trace.jsonl in_private_ipc "$pelmora" "My Report.doc" >/dev/null 2>&1 || status=$?
[[ $status == 0 && -f $root$libexec/Recorder.exe.args &&
   $(cat "$root$libexec/Recorder.exe.args") == "My Report.doc" ]] ||
  fail "the launcher did not start the viewer named in the settings (status $status)"
# The first turn of the screen is the launch's: portrait (rotation 1), not landscape (0).
grep -m1 '"op":"display.change","flags":0,' "$work/trace.jsonl" | grep -q '"orientation":1,' ||
  fail "the launcher did not turn the screen to the settings' portrait"
# The installed pelmora-trace, where it was built, reads that trace whole, in the installed
# launcher's vocabulary.
read -r -a tools <<<"${PELMORA_TOOLS:-pelmora-ini pelmora-shell pelmora-trace}"
turn='^ +[0-9]+ +display\.change flags=0 fields=DM_DISPLAYORIENTATION orientation=DMDO_90 '
if [[ " ${tools[*]} " == *" pelmora-trace "* ]] &&
   { ! "$root$bindir/pelmora-trace" show "$work/trace.jsonl" >"$work/shown.txt" 2>&1 ||
     ! grep -qE "$turn" "$work/shown.txt"; }; then
  fail "the installed pelmora-trace did not show the installed launcher's trace:"
  cat "$work/shown.txt" >&2
fi

# An install over this one keeps the settings file as it is now.
DESTDIR=$root "${CMAKE:-cmake}" --install "$build" >"$work/install.log" || fail "the second install failed"
[[ $("$ini" get "$root$etc/pelmora.ini" common RUN) == Recorder.exe ]] ||
  fail "an install over an earlier one replaced the settings file"

for tool in "${tools[@]}"; do
  if ! said=$("$root$bindir/$tool" --version 2>&1); then
    fail "$tool --version failed: $said"
  elif [[ $said != "$tool $version" ]]; then
    fail "$tool --version says '$said', not '$tool $version'"
  fi
  [[ -f $root$mandir/man1/$tool.1.gz ]] || fail "$tool has no manual page $mandir/man1/$tool.1.gz"
done
exit "$failed"
