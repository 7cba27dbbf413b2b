#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# Checks the manual pages as the build generates them, rendered by man as a
# reader sees them on an 80-column terminal:
#   - no warning from man or groff, and no line wider than the terminal;
#   - each page sends the reader to the others under SEE ALSO, and none to a
#     README, which no package installs;
#   - zelmora-flash(1) says under ENVIRONMENT which variables choose its
#     language; zelmora-bootloader(1) gives -h and -V;
#   - zelmora-flash-json(5) describes every event, field and value that the
#     README's JSON Lines section names.
#
#   check-manual-pages.sh GENERATED_DIR README
#
# Exit status: 0 passed, 1 failed, 77 man is not installed.
set -euo pipefail

usage="usage: check-manual-pages.sh GENERATED_DIR README"
generated=${1:?$usage}
readme=${2:?$usage}
width=80

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

command -v man >/dev/null || { echo "SKIP: man not installed (man-db)" >&2; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pages=(zelmora-bootloader.1 zelmora-flash.1 zelmora-flash-json.5)
for page in "${pages[@]}"; do
    [[ -f $generated/$page ]] || { fail "missing $generated/$page"; continue; }
    # ASCII output: one byte is one column; no hyphenation: words stay whole to be found.
    if ! MANWIDTH=$width LC_ALL=C.UTF-8 man --nh --warnings -E ascii -l "$generated/$page" \
        >"$work/$page.txt" 2>"$work/$page.err"; then
        fail "$page: man failed: $(cat "$work/$page.err")"
        continue
    fi
    before=$failures
    [[ -s $work/$page.err ]] && fail "$page: warnings:"$'\n'"$(cat "$work/$page.err")"
    wide=$(awk -v w="$width" 'length($0) > w { printf "%d columns: %s\n", length($0), $0 }' "$work/$page.txt")
    [[ -z $wide ]] || fail "$page: lines wider than $width columns:"$'\n'"$wide"
    ! grep -qi readme "$work/$page.txt" || fail "$page: sends the reader to a README: $(grep -i readme "$work/$page.txt")"
    ((failures == before)) && pass "$page: renders without warnings within $width columns"
done

# section PAGE HEADING: the rendered text of one section, on one line.
section() {
    awk -v h="$2" '/^[A-Z]/ { on = ($0 == h); next } on' "$work/$1.txt" | tr -s ' \n' '  '
}

before=$failures
while read -r page refs; do
    see_also=$(section "$page" "SEE ALSO")
    for ref in $refs; do
        [[ $see_also == *"$ref"* ]] || fail "$page: SEE ALSO lacks $ref: '$see_also'"
    done
done <<'REFS'
zelmora-bootloader.1 zelmora-flash(1)
zelmora-flash.1 zelmora-flash-json(5) zelmora-bootloader(1)
zelmora-flash-json.5 zelmora-flash(1)
REFS
((failures == before)) && pass "SEE ALSO: the pages name each other"

before=$failures
environment=$(section zelmora-flash.1 ENVIRONMENT)
for var in LANGUAGE LC_ALL LC_MESSAGES LANG; do
    [[ " $environment " =~ [^A-Z_]${var}[^A-Z_] ]] || fail "zelmora-flash.1: ENVIRONMENT does not name $var: '$environment'"
done
options=$(section zelmora-bootloader.1 OPTIONS)
for option in "-h, --help" "-V, --version"; do
    [[ $options == *"$option"* ]] || fail "zelmora-bootloader.1: OPTIONS lacks '$option': '$options'"
done
((failures == before)) && pass "zelmora-flash(1) ENVIRONMENT names the locale variables; zelmora-bootloader(1) gives -h and -V"

# Every `name` in the README's JSON Lines section, from its heading to the next one.
before=$failures
names=$(awk '/^#+ / { on = ($0 ~ /JSON Lines/); next } on' "$readme" |
    grep -o '`[A-Za-z_0-9]*`' | tr -d '`' | sort -u)
[[ -n $names ]] || fail "no JSON Lines section with names in $readme"
json_page=$(tr -s ' \n' '  ' <"$work/zelmora-flash-json.5.txt")
undocumented=()
for name in $names; do
    [[ " $json_page " =~ [^A-Za-z_0-9]${name}[^A-Za-z_0-9] ]] || undocumented+=("$name")
done
((${#undocumented[@]} == 0)) ||
    fail "zelmora-flash-json.5 lacks what the README's JSON section names: ${undocumented[*]}"
((failures == before)) && pass "zelmora-flash-json(5) names all $(wc -w <<<"$names") JSON names of the README"

echo "check-manual-pages: $failures failed"
((failures == 0))
