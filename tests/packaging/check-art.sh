#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# Checks the committed artwork in src/ui/resources, which packaging/art/make-art.sh
# regenerates:
#   - logo.bmp is a 758x213, 24-bit, uncompressed BMP (the program's logo
#     loader and its colour-key transparency rely on that);
#   - its background is one flat colour (the key, taken from the bottom-left
#     pixel as the program does), fills all four corners, and no pixel is a
#     washed-out near-copy of it: those would show as a halo around the artwork
#     once the key colour is made transparent;
#   - the icons (icon32.png and icon128.png there, icon48.png, icon64.png and
#     icon256.png in packaging/icons for the icon theme) are RGBA PNGs of their
#     size with a transparent background.
#
#   check-art.sh SOURCE_DIR
#
# The header checks need nothing; the pixel checks need ImageMagick and are
# skipped without it (exit 77 if nothing else failed).
set -euo pipefail

src=${1:?usage: check-art.sh SOURCE_DIR}
res=$src/src/ui/resources

failures=0 skipped=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
skip() { echo "SKIP: $*" >&2; skipped=$((skipped + 1)); }
pass() { echo "ok: $*"; }

# le FILE OFFSET BYTES: little-endian unsigned integer from a file.
le() { od -An -t "u$3" -j "$2" -N "$3" --endian=little "$1" | tr -d ' '; }
# be32 FILE OFFSET: big-endian 32-bit unsigned integer.
be32() { od -An -t u4 -j "$2" -N 4 --endian=big "$1" | tr -d ' '; }
# byte FILE OFFSET
byte() { od -An -t u1 -j "$2" -N 1 "$1" | tr -d ' '; }

logo=$res/logo.bmp
# size -> file
declare -A icons=(
    [32]=$res/icon32.png [128]=$res/icon128.png
    [48]=$src/packaging/icons/icon48.png [64]=$src/packaging/icons/icon64.png
    [256]=$src/packaging/icons/icon256.png
)
mapfile -t sizes < <(printf '%s\n' "${!icons[@]}" | sort -n)
for f in "$logo" "${icons[@]}"; do
    [[ -f $f ]] || fail "missing $f"
done
((failures == 0)) || exit 1

# --- headers -----------------------------------------------------------------
# BITMAPINFOHEADER: width, height at 18 and 22, bits per pixel at 28,
# compression at 30 (0 = none). A negative height (top-down rows) reads as a
# huge unsigned number and fails the size check too.
magic=$(head -c 2 "$logo")
w=$(le "$logo" 18 4) h=$(le "$logo" 22 4) bpp=$(le "$logo" 28 2) comp=$(le "$logo" 30 4)
if [[ $magic == BM && $w == 758 && $h == 213 && $bpp == 24 && $comp == 0 ]]; then
    pass "logo.bmp is a 758x213 24-bit uncompressed BMP"
else
    fail "logo.bmp: magic '$magic', ${w}x${h}, $bpp bits per pixel, compression $comp; expected BM, 758x213, 24, 0"
fi

for size in "${sizes[@]}"; do
    f=${icons[$size]}
    sig=$(od -An -t x1 -N 8 "$f" | tr -d ' \n')
    pw=$(be32 "$f" 16) ph=$(be32 "$f" 20) depth=$(byte "$f" 24) ctype=$(byte "$f" 25)
    if [[ $sig == 89504e470d0a1a0a && $pw == "$size" && $ph == "$size" && $depth == 8 && $ctype == 6 ]]; then
        pass "icon$size.png is a ${size}x$size 8-bit RGBA PNG"
    else
        fail "icon$size.png: ${pw}x$ph, bit depth $depth, colour type $ctype; expected ${size}x$size, 8, 6 (RGBA)"
    fi
done

# --- pixels ------------------------------------------------------------------
if ! command -v convert >/dev/null; then
    skip "ImageMagick not installed: pixel checks"
else
    # Histogram as "count r g b" lines.
    hist=$(mktemp)
    trap 'rm -f "$hist"' EXIT
    convert "$logo" -depth 8 -format '%c' histogram:info:- |
        sed -nE 's/^ *([0-9]+): *\( *([0-9]+), *([0-9]+), *([0-9]+).*/\1 \2 \3 \4/p' >"$hist"

    key=$(convert "$logo" -depth 8 -format '%[fx:int(255*p{0,212}.r)] %[fx:int(255*p{0,212}.g)] %[fx:int(255*p{0,212}.b)]' info:)
    corners=$(for xy in 0,0 757,0 0,212 757,212; do
        convert "$logo" -depth 8 -format "%[fx:int(255*p{$xy}.r)] %[fx:int(255*p{$xy}.g)] %[fx:int(255*p{$xy}.b)]\n" info:
    done | sort -u)
    if [[ $corners == "$key" ]]; then
        pass "logo.bmp corners all have the key colour ($key)"
    else
        fail "logo.bmp corners differ from the bottom-left key colour ($key): $(echo "$corners" | tr '\n' ';')"
    fi

    # Key share of the picture, and pixels within 25% of the key's colour that
    # are not exactly it.
    read -r key_share fringe < <(awk -v key="$key" '
        BEGIN { split(key, k, " ") }
        { total += $1
          d = sqrt(($2 - k[1])^2 + ($3 - k[2])^2 + ($4 - k[3])^2)
          if (d == 0) keyed += $1
          else if (d < 64) near += $1 }
        END { printf "%d %d\n", 100 * keyed / total, near }' "$hist")
    if ((fringe == 0)); then
        pass "logo.bmp has no near-key pixels"
    else
        fail "logo.bmp has $fringe pixels close to the key colour ($key): they would show as a fringe"
    fi
    if ((key_share >= 40 && key_share <= 95)); then
        pass "logo.bmp background covers $key_share% of the picture"
    else
        fail "logo.bmp background covers $key_share% of the picture; expected artwork on a flat background"
    fi

    for size in "${sizes[@]}"; do
        f=${icons[$size]}
        m=$((size - 1))
        alphas=$(for xy in 0,0 $m,0 0,$m $m,$m; do
            convert "$f" -format "%[fx:int(255*p{$xy}.a)]\n" info:
        done | sort -u)
        opaque=$(convert "$f" -alpha extract -format '%[fx:int(100*mean)]' info:)
        if [[ $alphas == 0 ]] && ((opaque >= 30)); then
            pass "icon$size.png has transparent corners and $opaque% coverage"
        else
            fail "icon$size.png: corner alpha '$(echo "$alphas" | tr '\n' ' ')', coverage $opaque%; expected transparent corners around a solid picture"
        fi
    done
fi

echo "check-art: $failures failed, $skipped skipped"
((failures == 0)) || exit 1
((skipped == 0)) || exit 77
exit 0
