#!/usr/bin/env bash
# Renders each manual page given as man shows it, and fails on any warning of the formatter, on
# a page whose NAME line does not name it, and, where mandoc is installed, on any warning of its
# lint (a missing date among them), and on a page that names one of this project's pages not
# among those given (the pages installed). Status 77 (skipped) where man is not installed.
#   manuals_test.sh PAGE.gz...
set -euo pipefail
command -v man >/dev/null || { echo "manuals: man is not installed" >&2; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-manuals-XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
given=" $(for page in "$@"; do basename "$page" .gz; done | tr '\n' ' ')"
for page in "$@"; do
  file=$(basename "$page" .gz)
  name=${file%.*}
  # Each "pelmora... (N)" of the page's roff outside a comment, as the file name name.N.
  for named in $(gzip -dc "$page" | grep -v '^\.\\"' |
                 grep -oE 'pelmora[a-z.\\-]* \([0-9]\)' | sed -E 's/\\-/-/g; s/ \(([0-9])\)$/.\1/'); do
    if [[ $given != *" $named "* ]]; then
      echo "manuals: $page names $named, which is not installed" >&2
      failed=1
    fi
  done
  if ! MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" >"$work/out" 2>"$work/err"; then
    echo "manuals: man cannot render $page" >&2
    failed=1
  elif [[ -s $work/err ]]; then
    echo "manuals: $page renders with warnings:" >&2
    cat "$work/err" >&2
    failed=1
  elif ! grep -qE "^ +$name - " "$work/out"; then
    echo "manuals: $page has no NAME line for $name" >&2
    failed=1
  elif command -v mandoc >/dev/null && { ! mandoc -T lint -W warning "$page" >"$work/lint" 2>&1 || [[ -s $work/lint ]]; }; then
    echo "manuals: mandoc -T lint warns of $page:" >&2
    cat "$work/lint" >&2
    failed=1
  fi
done
exit "$failed"
