#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# The bash completion of zelmora-flash: commands, options, --force only after read, the
# automatic mode's options once --auto is there, and serials and ports offered from what
# `zelmora-flash --complete serial|port` prints (a stand-in program here), each once; the
# completion never runs a command that asks the devices (`list`), which would wait on one
# that does not answer.
#
#   check-bash-completion.sh SOURCE_DIR
#
# Exit status: 0 passed, 1 failed, 77 bash-completion is not installed.
set -uo pipefail
source_dir=${1:?usage: check-bash-completion.sh SOURCE_DIR}
helpers=/usr/share/bash-completion/bash_completion
[[ -r $helpers ]] || { echo "SKIP: bash-completion not installed" >&2; exit 77; }

stub=$(mktemp -d)
trap 'rm -rf "$stub"' EXIT
cat >"$stub/zelmora-flash" <<'STUB'
#!/bin/sh
echo "$*" >>"$(dirname "$0")/calls"
case "$1 $2" in
    "--complete serial") printf 'AB945\nKX312\n' ;;
    "--complete port") printf '1-1.2\n1-1.3\n' ;;
    *) exit 2 ;;
esac
STUB
chmod +x "$stub/zelmora-flash"
export PATH="$stub:$PATH"

# shellcheck disable=SC1090
source "$helpers"
# shellcheck disable=SC1091
source "$source_dir/packaging/cli/zelmora-flash.bash-completion"

failures=0
expect() { # expect "WORDS..." "EXPECTED REPLIES"
    read -ra COMP_WORDS <<<"$1"
    [[ $1 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$1
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _zelmora_flash
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
    if [[ $got == "$2" ]]; then
        echo "ok: '$1' -> $got"
    else
        echo "FAIL: '$1' -> '$got', expected '$2'" >&2
        failures=$((failures + 1))
    fi
}

expect "zelmora-flash " "erase list program read report verify"
expect "zelmora-flash pro" "program"
expect "zelmora-flash --all e" "erase"
expect "zelmora-flash --port 1-1 v" "verify"
expect "zelmora-flash --f" ""
expect "zelmora-flash read --f" "--force"
expect "zelmora-flash --q" "--quiet"
expect "zelmora-flash report --loc" "--local-time"
expect "zelmora-flash rep" "report"
expect "zelmora-flash --serial " "AB945 KX312"
expect "zelmora-flash erase -p 1-1." "1-1.2 1-1.3"
if grep -v '^--complete ' "$stub/calls"; then
    echo "FAIL: the completion ran the program for more than --complete" >&2
    failures=$((failures + 1))
fi
expect "zelmora-flash program --expect" "--expect-model --expect-sha256"
expect "zelmora-flash erase --expect" "--expect-model"
expect "zelmora-flash list --re" ""
expect "zelmora-flash report --re" ""
expect "zelmora-flash --log a.jsonl erase --re" "--retries"
expect "zelmora-flash erase --st" "--station"
expect "zelmora-flash --au" "--auto"
expect "zelmora-flash read --au" ""
expect "zelmora-flash --auto -p 1-1 --in" "--include-present"
expect "zelmora-flash --auto --units 5 --f" "--for"
expect "zelmora-flash --auto --units " ""
expect "zelmora-flash report --au" ""
((failures == 0))
