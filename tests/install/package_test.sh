#!/usr/bin/env bash
# Makes the Debian package of a build and checks it in a scratch root of its own, never on this
# machine's system: every library its programs load is declared in Depends; dpkg installs it
# with those dependencies met by what this machine has installed; the installed pelmora runs
# the sample, its real desktop's helper runs, and each tool runs and has its manual page; an
# upgrade keeps a changed settings file; and remove, then purge, leave nothing.
#   package_test.sh BUILD
# The package lands in a temporary folder, not in the build. Status 77 (skipped) without dpkg,
# where the system refuses a private IPC namespace for the launcher's run, or for a build whose
# prefix is not /usr, of which cpack makes no package (CI runs this on the preset package).
set -euo pipefail
build=$(cd "$1" && pwd)
source "$(dirname "$0")/../../scripts/private_ipc.sh"
for tool in dpkg dpkg-deb dpkg-shlibdeps readelf; do
  command -v "$tool" >/dev/null || { echo "package: $tool is not installed" >&2; exit 77; }
done
in_private_ipc true || exit 77
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:[A-Z]*=//p' "$build/CMakeCache.txt")
if [[ $prefix != /usr ]]; then
  echo "package: this build's prefix is $prefix, and a package is made from one for /usr (cmake --workflow --preset package)" >&2
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "package: $*" >&2; exit 1; }

# cpack builds what is out of date before it packages: a build older than its sources would be
# rebuilt in the middle of the test run (this test runs on its own, so that no other test meets
# a program being linked) and the package would not be of the build that was tested.
touch "$work/before-cpack"
# Under umask 000 the package's folders and files still have the modes the install gives them.
(umask 000 && "${CPACK:-cpack}" --config "$build/CPackConfig.cmake" -G DEB -B "$work/package") >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
rebuilt=$(find "$build" -name '*.o' -newer "$work/before-cpack" -print -quit)
[[ -z $rebuilt ]] || fail "the build was older than its sources, and cpack rebuilt it during the tests ($rebuilt): build it, then run the tests again"
deb=$(echo "$work"/package/*.deb)
[[ -f $deb ]] || fail "cpack made no .deb"
depends=$(dpkg-deb -f "$deb" Depends)
writable=$(dpkg-deb -c "$deb" | awk '$1 !~ /^l/ && (substr($1, 6, 1) == "w" || substr($1, 9, 1) == "w")')
[[ -z $writable ]] || fail "made under umask 000, the package holds what others may write:
$writable"

# Every library a program of the package needs comes from a package it depends on.
dpkg-deb -x "$deb" "$work/contents"
names=" $(sed -E 's/ *\([^)]*\)//g; s/,/ /g' <<<"$depends") "
while IFS= read -r -d '' file; do
  head -c 4 "$file" | cmp -s - <(printf '\177ELF') || continue
  for library in $(readelf -d "$file" | sed -nE 's/.*\(NEEDED\).*\[(.*)\]/\1/p'); do
    owners=$(dpkg -S "*/$library" 2>/dev/null | cut -d: -f1 | tr ',' '\n' | sed 's/ //g' | sort -u)
    declared=0
    for owner in $owners; do [[ $names == *" $owner "* ]] && declared=1; done
    ((declared)) || fail "${file#"$work/contents"} needs $library (of ${owners:-no package}), which Depends ($depends) does not name"
  done
done < <(find "$work/contents" -type f -print0)

# A scratch root whose dpkg database holds this machine's entries for the packages depended
# on, and nothing else: dpkg then checks the dependencies against what this machine has.
root=$work/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates"
touch "$admin/available"
for name in $names; do
  dpkg-query -s "$name" >>"$admin/status" 2>/dev/null || fail "this machine has no $name, which the package depends on"
  echo >>"$admin/status"
  arch=$(dpkg-query -W -f '${Package}:${Architecture}' "$name")
  for list in "/var/lib/dpkg/info/$name.list" "/var/lib/dpkg/info/$arch.list"; do
    [[ -f $list ]] && cp "$list" "$admin/info/"
  done
done
scratch_dpkg() {
  local extra=()
  ((EUID == 0)) || extra=(--force-not-root)
  dpkg --root="$root" --log="$work/dpkg.log" "${extra[@]}" "$@" </dev/null >>"$work/dpkg.out" 2>&1 ||
    { cat "$work/dpkg.out" >&2; fail "dpkg $* failed in the scratch root"; }
}
# What is in the scratch root besides dpkg's own database.
left() { (cd "$root" && find . -mindepth 1 -not -path './var' -not -path './var/lib' -not -path './var/lib/dpkg*' | sort); }

scratch_dpkg --install "$deb"
files=$(dpkg-query --admindir="$admin" -L pelmora)
pelmora=$root$(grep -m1 -E '/bin/pelmora$' <<<"$files") || fail "the package has no bin/pelmora"
sample=$root$(grep -m1 -E '/samples/welcome.doc$' <<<"$files") || fail "the package has no sample document"
ini=$(dirname "$pelmora")/pelmora-ini
# The link beside the launcher names the conffile in /etc whole, so here it reaches this
# machine's /etc: the scratch root's settings file is reached directly instead.
conffile=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles)
settings=$root$conffile
link=$(dirname "$(readlink -f "$pelmora")")/pelmora.ini
[[ $(readlink "$link") == "$conffile" ]] || fail "the link beside the launcher is not to $conffile: $(readlink "$link")"
for doc in copyright changelog.gz; do
  grep -qE "/usr/share/doc/pelmora/$doc$" <<<"$files" || fail "the package has no /usr/share/doc/pelmora/$doc"
done

# The installed pelmora, through its link on the PATH, runs the sample viewer on the sample.
status=0
in_private_ipc "$pelmora" "$sample" >"$work/out.txt" 2>"$work/err.txt" || status=$?
if ((status != 0)) || [[ -s $work/err.txt ]] || ! grep -qx "  1: «$sample»" "$work/out.txt"; then
  cat "$work/out.txt" "$work/err.txt" >&2
  fail "the installed pelmora did not run the sample viewer on the sample (status $status)"
fi

# The real desktop's helper is beside the launcher, where the launcher looks for it, and its
# libraries are met: started by hand, without the launcher's socket, it says what it is for.
helper=$(dirname "$(readlink -f "$pelmora")")/pelmora-desktop
[[ -x $helper ]] || fail "the package has no real desktop's helper beside the launcher ($helper)"
status=0
"$helper" >/dev/null 2>"$work/helper.txt" || status=$?
((status == 2)) && grep -q "started by the launcher alone" "$work/helper.txt" ||
  fail "the installed pelmora-desktop did not run as it should (status $status): $(cat "$work/helper.txt")"

# Each tool is on the PATH beside pelmora, runs stripped as it is packaged, and has its page.
for tool in pelmora-ini pelmora-shell pelmora-trace; do
  "$(dirname "$pelmora")/$tool" --version >/dev/null 2>&1 || fail "the installed $tool does not run"
  grep -qE "/man1/$tool\.1\.gz$" <<<"$files" || fail "the package has no manual page for $tool"
done

# The settings file is a configuration file: installing the package again, as an upgrade does,
# keeps what was changed in it.
"$ini" set "$settings" common MODE 0 >/dev/null
scratch_dpkg --install "$deb"
[[ $("$ini" get "$settings" common MODE) == 0 ]] || fail "an upgrade did not keep the changed settings file"

# A deleted settings file stays deleted through a reinstall, as a change of its user's, and
# --force-confmiss puts the package's back.
rm "$settings"
scratch_dpkg --install "$deb"
[[ ! -e $settings ]] || fail "a reinstall put back the settings file that was deleted"
scratch_dpkg --force-confmiss --install "$deb"
[[ $("$ini" get "$settings" common MODE) == 2 ]] || fail "--force-confmiss did not put the package's settings file back"

# Removal leaves only the configuration file and its folders, purging leaves nothing.
scratch_dpkg --remove pelmora
kept=$(path=$conffile; while [[ $path != / ]]; do echo ".$path"; path=$(dirname "$path"); done | sort)
[[ $(left) == "$kept" ]] || fail "removing the package left more or less than its settings file: $(left)"
scratch_dpkg --purge pelmora
[[ -z $(left) ]] || fail "purging the package left: $(left)"
echo "package: $(basename "$deb") (Depends: $depends) installs, runs the sample, keeps its settings and removes cleanly"
