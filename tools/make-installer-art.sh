#!/usr/bin/env bash
# Makes the installer's pictures from the skin's artwork (res/skin/) with ImageMagick,
# at build time (MAGICK_CONVERT names its convert program when that is not on the PATH):
#   tools/make-installer-art.sh OUTDIR
#   OUTDIR/wizard.bmp   164 by 314, the welcome and finish pages (installer and uninstaller)
#   OUTDIR/header.bmp   150 by 57, the header of the other pages
# The crest, the name and the title bar are the login and game windows' own pixels,
# so the installer changes with the skin.
set -euo pipefail
SKIN="$(cd "$(dirname "$0")/.." && pwd)/res/skin"
OUT=$1
mkdir -p "$OUT"
CONVERT=${MAGICK_CONVERT:-convert}
GOLD='#d9b45a'
CREST='#101a33'  # the crest's face in login_background.bmp
# Drawn into a temporary file first: a killed build leaves no half picture behind.
bmp_to() { local out=$1; shift; "$CONVERT" "$@" -alpha off -type TrueColor -define bmp:format=bmp3 "BMP3:$out.tmp"; mv "$out.tmp" "$out"; }

# The login window's crest: the ring with its tail, the name and the motto, each on
# the crest's face.
emblem="$SKIN/login_background.bmp[172x172+110+224]"
name="$SKIN/login_background.bmp[160x36+110+412]"
motto="$SKIN/login_background.bmp[112x20+134+451]"

# Welcome and finish: the emblem, the name and the motto on the crest's face, with
# the login panel's gold frame on the side that meets the page.
bmp_to "$OUT/wizard.bmp" -size 164x314 "xc:$CREST" \
  \( "$emblem" -resize 132x132 \) -gravity north -geometry +2+52 -composite \
  \( "$name" \) -geometry +0+200 -composite \
  \( "$motto" \) -geometry +0+240 -composite \
  -gravity northwest -fill none -stroke "$GOLD" -strokewidth 2 -draw "line 162,0 162,313" \
  -stroke '#2c3d66' -strokewidth 1 -draw "line 159,0 159,313"

# Header: the emblem and the name on the crest's face, over the game window's title
# bar edge.
bmp_to "$OUT/header.bmp" -size 150x57 "xc:$CREST" \
  \( "$emblem" -resize 40x40 \) -gravity northwest -geometry +6+8 -composite \
  \( "$name" -resize 96x \) -geometry +50+18 -composite \
  \( "$SKIN/game_titlebar.bmp[10x1+0+37]" -resize '150x2!' \) -geometry +0+55 -composite
