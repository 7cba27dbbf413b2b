#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# Every file of the source tree has a known licence and copyright (reuse lint: a licence line
# in the file, or .reuse/dep5 for files that cannot carry one), and debian/copyright, which
# the packages ship, says the same licence for each file as the tree does.
#
#   check-licences.sh SOURCE_DIR
#
# Exit status: 0 passed, 1 failed, 77 reuse is not installed.
set -euo pipefail
src=$(cd "${1:?usage: check-licences.sh SOURCE_DIR}" && pwd)
command -v reuse >/dev/null || { echo "SKIP: reuse is not installed" >&2; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
if reuse --root "$src" lint >"$work/lint" 2>&1; then
    echo "ok: reuse lint: $(grep -m1 'Files with license information' "$work/lint" | sed 's/^\* //')"
else
    cat "$work/lint" >&2
    echo "FAIL: reuse lint (above): give each file listed a licence line, or describe it in .reuse/dep5" >&2
    failures=$((failures + 1))
fi

reuse --root "$src" spdx >"$work/spdx" 2>"$work/spdx.err" || { cat "$work/spdx.err" >&2; exit 1; }
python3 - "$src/debian/copyright" "$work/spdx" <<'PY' || failures=$((failures + 1))
import fnmatch
import re
import sys

copyright_path, spdx_path = sys.argv[1:]

# debian/copyright: the Files paragraphs in order; the last one that matches a file wins.
paragraphs = []
for block in re.split(r"\n\s*\n", open(copyright_path, encoding="utf-8").read()):
    fields, key = {}, None
    for line in block.splitlines():
        if line.startswith("#"):
            continue
        if line[:1] in (" ", "\t") and key:
            fields[key] += "\n" + line.strip()
        elif ":" in line:
            key, value = line.split(":", 1)
            fields[key] = value.strip()
    if "Files" in fields:
        paragraphs.append((fields["Files"].split(), fields.get("License", "").splitlines()[0]))

def copyright_licence(path):
    found = None
    for patterns, licence in paragraphs:
        if any(fnmatch.fnmatchcase(path, p) for p in patterns):
            found = licence
    return found

# reuse spdx: FileName, then the LicenseInfoInFile lines of that file.
files = {}
name = None
for line in open(spdx_path, encoding="utf-8"):
    if line.startswith("FileName: "):
        name = line.split(": ", 1)[1].strip().removeprefix("./")
        files[name] = set()
    elif line.startswith("LicenseInfoInFile: ") and name:
        files[name].add(line.split(": ", 1)[1].strip())

bad = []
for path, licences in sorted(files.items()):
    if path.startswith("LICENSES/") or path == "LICENSE":
        continue
    said = copyright_licence(path)
    if said is None:
        bad.append(f"{path}: no Files paragraph of debian/copyright covers it")
    elif said not in licences:
        bad.append(f"{path}: the tree says {' and '.join(sorted(licences)) or 'nothing'}, "
                   f"debian/copyright says {said}")
if bad:
    print("FAIL: debian/copyright does not match the tree:", file=sys.stderr)
    print("\n".join("  " + b for b in bad), file=sys.stderr)
    sys.exit(1)
print(f"ok: debian/copyright gives each of {len(files)} files the licence the tree gives it")
PY

echo "check-licences: $failures failed"
((failures == 0))
