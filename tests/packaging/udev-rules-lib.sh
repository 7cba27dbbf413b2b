# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# shellcheck shell=bash
# Reads udev rules files well enough to check the one this package ships.
# Sourced by check-desktop-files.sh; needs bash.
#
# udev itself only got a rules checker (udevadm verify) in systemd 253, and
# Debian 12 has 252, so the syntax is checked here: every logical line (a
# trailing backslash continues it) is blank, a comment, or comma-separated
# KEY[{attr}]OP"value" pairs whose key and operator udev accepts.

# Keys that only test the device: == and != only.
UDEV_MATCH_KEYS=" ACTION DEVPATH KERNEL KERNELS SUBSYSTEM SUBSYSTEMS DRIVER DRIVERS ATTRS TAGS TEST PROGRAM RESULT CONST "
# Keys that can be tested or set.
UDEV_EITHER_KEYS=" NAME SYMLINK ENV TAG ATTR SYSCTL "
# Keys that only set something.
UDEV_ASSIGN_KEYS=" OWNER GROUP MODE OPTIONS LABEL GOTO IMPORT RUN SECLABEL "
# Keys that need {attr}, and keys that may take one.
UDEV_ATTR_NEEDED=" ATTR ATTRS ENV SYSCTL CONST SECLABEL IMPORT "
UDEV_ATTR_OPTIONAL=" TEST RUN "

# KEY, optional {attr}, operator, double-quoted value (\" allowed inside; udev's
# e"..." escape prefix too), then a comma or the end of the line.
UDEV_PAIR_RE='^[[:space:]]*([A-Z_]+)(\{([^}]*)\})?[[:space:]]*(==|!=|\+=|-=|:=|=)[[:space:]]*e?"(([^"\\]|\\.)*)"[[:space:]]*(,|$)'

# udev_rule_pairs WHERE TEXT: prints each pair of one logical rule line as
# "WHERE<TAB>KEY[{attr}]<TAB>OP<TAB>VALUE"; on a syntax error says why on
# stderr and returns 1.
udev_rule_pairs() {
    local where=$1 rest=$2 key braces attr op value sep
    [[ $rest =~ ^[[:space:]]*(#.*)?$ ]] && return 0
    while :; do
        if ! [[ $rest =~ $UDEV_PAIR_RE ]]; then
            echo "$where: expected KEY==\"value\" pairs separated by commas at: ${rest}" >&2
            return 1
        fi
        key=${BASH_REMATCH[1]} braces=${BASH_REMATCH[2]} attr=${BASH_REMATCH[3]}
        op=${BASH_REMATCH[4]} value=${BASH_REMATCH[5]} sep=${BASH_REMATCH[7]}
        rest=${rest:${#BASH_REMATCH[0]}}

        if [[ $UDEV_MATCH_KEYS == *" $key "* ]]; then
            if [[ $op != "==" && $op != "!=" ]]; then
                echo "$where: $key can only be matched (== or !=), not assigned with $op" >&2
                return 1
            fi
        elif [[ $UDEV_ASSIGN_KEYS == *" $key "* ]]; then
            if [[ $op == "==" || $op == "!=" ]]; then
                echo "$where: $key can only be assigned, not matched with $op" >&2
                return 1
            fi
            if [[ " OWNER GROUP MODE LABEL GOTO " == *" $key "* && $op != "=" && $op != ":=" ]]; then
                echo "$where: $key takes = or :=, not $op" >&2
                return 1
            fi
        elif [[ $UDEV_EITHER_KEYS != *" $key "* ]]; then
            echo "$where: unknown key $key" >&2
            return 1
        fi

        if [[ -z $braces && $UDEV_ATTR_NEEDED == *" $key "* ]]; then
            echo "$where: $key needs {attribute}" >&2
            return 1
        fi
        if [[ -n $braces && -z $attr ]]; then
            echo "$where: empty {} after $key" >&2
            return 1
        fi
        if [[ -n $braces && $UDEV_ATTR_NEEDED != *" $key "* && $UDEV_ATTR_OPTIONAL != *" $key "* ]]; then
            echo "$where: $key takes no {attribute}" >&2
            return 1
        fi
        if [[ $key == MODE && ! $value =~ ^[0-7]{3,4}$ ]]; then
            echo "$where: MODE must be an octal mode, got \"$value\"" >&2
            return 1
        fi

        printf '%s\t%s%s\t%s\t%s\n' "$where" "$key" "$braces" "$op" "$value"
        [[ $rest =~ ^[[:space:]]*$ ]] && return 0
        if [[ -z $sep ]]; then
            echo "$where: missing comma before: ${rest}" >&2
            return 1
        fi
    done
}

# udev_pairs FILE: udev_rule_pairs for every rule in FILE, WHERE being
# FILE:LINE of the rule's first line.
udev_pairs() {
    local file=$1 n=0 start=0 line logical=""
    while IFS= read -r line || [[ -n $line ]]; do
        n=$((n + 1))
        [[ -z $logical ]] && start=$n
        if [[ $line == *\\ ]]; then
            logical+=${line%\\}
            continue
        fi
        logical+=$line
        udev_rule_pairs "$file:$start" "$logical" || return 1
        logical=""
    done <"$file"
    if [[ -n $logical ]]; then
        echo "$file:$start: the last line ends in a backslash" >&2
        return 1
    fi
}

# udev_policy < PAIRS: checks what the pairs of this package's rule must say:
# one rule matches the bootloader's hidraw node, tags it for uaccess (the user
# at the seat) and gives it to the plugdev group with read and write access
# (benches without a seat); no rule makes a node writable by everyone.
udev_policy() {
    awk -F '\t' '
        $2 == "MODE" && substr($4, length($4), 1) ~ /[2367]/ {
            printf "%s: MODE=\"%s\" makes the node writable by everyone\n", $1, $4
            bad = 1
        }
        $2 == "SUBSYSTEM" && $3 == "==" && $4 == "hidraw"              { hit[$1] = hit[$1] "s" }
        $2 == "ATTRS{manufacturer}" && $3 == "==" && $4 == "ZELMORA"   { hit[$1] = hit[$1] "m" }
        $2 == "ATTRS{product}" && $3 == "==" && $4 == "BOOTLOADER"     { hit[$1] = hit[$1] "p" }
        $2 == "TAG" && ($3 == "+=" || $3 == "=" || $3 == ":=") && $4 == "uaccess" { hit[$1] = hit[$1] "u" }
        $2 == "GROUP" && $4 == "plugdev"                               { hit[$1] = hit[$1] "g" }
        $2 == "MODE" && substr($4, length($4) - 1, 1) ~ /[67]/         { hit[$1] = hit[$1] "w" }
        END {
            for (r in hit)
                if (hit[r] ~ /s/ && hit[r] ~ /m/ && hit[r] ~ /p/ && hit[r] ~ /u/ && hit[r] ~ /g/ && hit[r] ~ /w/) found = 1
            if (!found)
                print "no rule matches SUBSYSTEM==\"hidraw\", ATTRS{manufacturer}==\"ZELMORA\", ATTRS{product}==\"BOOTLOADER\" and sets TAG+=\"uaccess\", GROUP=\"plugdev\" and a MODE that lets the group read and write"
            exit (bad || !found)
        }' >&2
}
