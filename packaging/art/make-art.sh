#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# Draws the program's logo and icons: a chip with a downward arrow (firmware
# going into the device) next to the ZELMORA word mark.
#
#   packaging/art/make-art.sh [OUTPUT_DIR [ICONS_DIR]]
#
# OUTPUT_DIR (default src/ui/resources) gets what the program builds in;
# ICONS_DIR (default packaging/icons) the larger icons only the desktop's icon
# theme uses.
#
# The outputs are committed, so a build never needs ImageMagick; rerun this only
# when the artwork changes and commit what it writes.
#
# Outputs:
#   logo.bmp     758x213, 24-bit BMP3. The program makes every pixel that has
#                the colour of the bottom-left pixel transparent, so the
#                background is one flat key colour (magenta) that the artwork
#                never uses. The artwork's edges are anti-aliased against the
#                usual light-grey window colour instead of against the key, so
#                no magenta fringe survives once the key is cut out.
#   icon32.png   32x32 RGBA, a simplified drawing laid on the pixel grid so it
#                stays sharp at that size.
#   icon128.png  128x128 RGBA.
#   zelmora-bootloader.ico (in packaging/windows): the 32x32 drawing as the Windows
#                program's icon, one image of 32-bit colour.
#   icon48.png, icon64.png, icon256.png (in ICONS_DIR): the 128 drawing at the
#                other sizes the icon theme asks for.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../../src/ui/resources}
mkdir -p "$out"
out=$(cd "$out" && pwd)
icons=${2:-$here/../icons}
mkdir -p "$icons"
icons=$(cd "$icons" && pwd)

command -v convert >/dev/null || {
    echo "make-art.sh: ImageMagick's convert is needed (apt-get install imagemagick fonts-dejavu-core)" >&2
    exit 1
}

NAVY='#1E3A5F'     # chip body and lettering
FACE='#284C78'     # chip face, a shade lighter than the body
PIN='#8C9BB0'      # chip pins
ORANGE='#F28C1E'   # the arrow and the accent line
KEY='#FF00FF'      # transparent in the logo; must not appear in the artwork
MATTE='#EFEFEF'    # window colour the logo's edges are blended against
FONT=DejaVu-Sans-Bold

# Draw big and shrink with a box filter: with the geometry on whole units of
# the design grid this gives clean, even anti-aliasing.
SS=8

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Metadata-free PNGs, so regenerating unchanged art gives identical files.
png_opts=(-strip -define 'png:exclude-chunk=date,time,tIME')

# MVG for the chip on a 128-unit grid.
chip128() {
    local p
    echo "stroke none"
    echo "fill '$PIN'"
    for p in 36 52 68 84; do
        echo "roundrectangle $p,8 $((p + 8)),26 2,2"
        echo "roundrectangle $p,102 $((p + 8)),120 2,2"
        echo "roundrectangle 8,$p 26,$((p + 8)) 2,2"
        echo "roundrectangle 102,$p 120,$((p + 8)) 2,2"
    done
    echo "fill '$NAVY' roundrectangle 20,20 108,108 12,12"
    echo "fill '$FACE' roundrectangle 27,27 101,101 7,7"
    echo "fill '$ORANGE'"
    echo "rectangle 55,34 73,60"
    echo "polygon 38,56 90,56 64,82"
    echo "roundrectangle 40,88 88,95 3,3"
}

# The same picture on a 32-unit grid, with fewer and fatter pins.
chip32() {
    local p
    echo "stroke none"
    echo "fill '$PIN'"
    for p in 9 15 21; do
        echo "rectangle $p,2 $((p + 2)),6"
        echo "rectangle $p,26 $((p + 2)),30"
        echo "rectangle 2,$p 6,$((p + 2))"
        echo "rectangle 26,$p 30,$((p + 2))"
    done
    echo "fill '$NAVY' roundrectangle 5,5 27,27 3,3"
    echo "fill '$FACE' roundrectangle 7,7 25,25 1.5,1.5"
    echo "fill '$ORANGE'"
    echo "rectangle 14,8 18,15"
    echo "polygon 9,14 23,14 16,21"
    echo "rectangle 10,23 22,25"
}

# draw MVG_FUNCTION UNITS PIXELS OUT.png: draws the UNITS-grid picture onto a
# transparent PIXELS x PIXELS square.
draw() {
    local fn=$1 units=$2 px=$3 dst=$4 k
    k=$(awk -v p="$px" -v u="$units" 'BEGIN { print p / u }')
    # ImageMagick puts pixel centres on whole coordinates; the half-pixel shift
    # makes a shape from 0 to N cover exactly N pixels.
    { echo "viewbox 0 0 $px $px"; echo "affine $k,0,0,$k,-0.5,-0.5"; "$fn"; } >"$work/$fn.mvg"
    convert -size "${px}x${px}" xc:none -draw "$(cat "$work/$fn.mvg")" "$dst"
}

# render MVG_FUNCTION UNITS OUT.png [PIXELS]: the UNITS-grid picture as a
# PIXELS x PIXELS icon (default UNITS), supersampled.
render() {
    local px=${4:-$2}
    draw "$1" "$2" $((px * SS)) "$work/big.png"
    convert "$work/big.png" -filter box -resize "${px}x$px" "$3"
}

render chip32 32 "$work/icon32.png"
render chip128 128 "$work/icon128.png"
convert "$work/icon32.png" "${png_opts[@]}" PNG32:"$out/icon32.png"
convert "$work/icon128.png" "${png_opts[@]}" PNG32:"$out/icon128.png"
for size in 48 64 256; do
    render chip128 128 "$work/icon$size.png" "$size"
    convert "$work/icon$size.png" "${png_opts[@]}" PNG32:"$icons/icon$size.png"
done

# --- logo ---------------------------------------------------------------
W=758 H=213
BW=$((W * SS)) BH=$((H * SS))

# The mark: the 128-unit chip, 156 px tall, vertically centred.
mark=156
draw chip128 128 $((mark * SS)) "$work/mark.png"

# Word mark and tagline, fitted to the room right of the mark.
text_x=206 text_w=520
convert -background none -fill "$NAVY" -font "$FONT" -size "$((text_w * SS))x" \
    label:ZELMORA -trim +repage "$work/word.png"
convert -background none -fill "$ORANGE" -font "$FONT" -kerning $((7 * SS)) \
    -pointsize $((40 * SS)) label:BOOTLOADER -trim +repage "$work/tag.png"

word_h=$(identify -format %h "$work/word.png")
tag_w=$(identify -format %w "$work/tag.png")
tag_h=$(identify -format %h "$work/tag.png")
gap=$((12 * SS)) rule=$((6 * SS))
block_h=$((word_h + gap + rule + gap + tag_h))
top=$(((BH - block_h) / 2))
rule_y=$((top + word_h + gap))
tag_y=$((rule_y + rule + gap))
tx=$((text_x * SS))

convert -size "${BW}x${BH}" xc:none \
    "$work/mark.png" -geometry "+$((24 * SS))+$(((BH - mark * SS) / 2))" -composite \
    "$work/word.png" -geometry "+${tx}+${top}" -composite \
    -fill "$ORANGE" -draw "rectangle $tx,$rule_y $((tx + text_w * SS - 1)),$((rule_y + rule - 1))" \
    "$work/tag.png" -geometry "+$((tx + text_w * SS - tag_w))+${tag_y}" -composite \
    -filter box -resize "${W}x${H}" "$work/logo-rgba.png"

# Edges blended against the window grey; anything nearly transparent becomes
# the key colour so the background is one exact colour.
convert "$work/logo-rgba.png" -background "$MATTE" -alpha remove -alpha off "$work/logo-flat.png"
convert "$work/logo-rgba.png" -alpha extract -threshold 8% -negate "$work/logo-bgmask.png"
convert "$work/logo-flat.png" -size "${W}x${H}" "xc:$KEY" "$work/logo-bgmask.png" -composite \
    -alpha off -type TrueColor BMP3:"$out/logo.bmp"

convert "$out/icon32.png" -alpha on -define icon:auto-resize=32 \
    "$here/../windows/zelmora-bootloader.ico"

echo "make-art.sh: wrote logo.bmp, icon32.png and icon128.png to $out"
echo "make-art.sh: wrote icon48.png, icon64.png and icon256.png to $icons"
