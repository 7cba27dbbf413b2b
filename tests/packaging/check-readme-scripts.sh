#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# Every script a README of the tree tells the reader to run by its path (at the start of a
# `code` span or of a line in a code block, after sudo too) is tracked as executable, so that
# the command works as written in a fresh clone.
#
#   check-readme-scripts.sh SOURCE_DIR
#
# Exit status: 0 passed, 1 failed, 77 SOURCE_DIR is no git checkout.
set -euo pipefail
src=$(cd "${1:?usage: check-readme-scripts.sh SOURCE_DIR}" && pwd)
cd "$src"
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "SKIP: $src is not a git checkout" >&2; exit 77; }

named=$(git ls-files '*.md' | xargs grep -ohE '(^|`|^ {4}|sudo )[a-z][A-Za-z0-9_./-]*/[A-Za-z0-9_.-]+\.(sh|py)' |
    sed -E 's/^(`| {4}|sudo )//' | sort -u)
failures=0 checked=0
for path in $named; do
    mode=$(git ls-files -s -- "$path" | cut -d' ' -f1)
    [[ -n $mode ]] || continue # not a file of the tree (an example path)
    checked=$((checked + 1))
    if [[ $mode != 100755 ]]; then
        echo "FAIL: $path is run by its path in a README but is not executable (git mode $mode)" >&2
        failures=$((failures + 1))
    fi
done
((failures)) || echo "ok: the $checked scripts the READMEs run by their path are executable"
((failures == 0))
