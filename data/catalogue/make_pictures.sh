#!/usr/bin/env bash
# Draws the sample catalogue's banner pictures (ad/*.png, 272x92) and group icons
# (icons/*.ico, 16x16, 32 bits per pixel) with ImageMagick. The catalogue carries each icon as
# hexadecimal text (`od -An -v -tx1 icons/NAME.ico | tr -d ' \n' | tr a-f A-F`) and each
# banner's byte count: after drawing again, paste the new values into console_rules.ini.
set -euo pipefail
cd "$(dirname "$0")"

font=DejaVu-Sans-Bold
png_options=(-strip -define png:exclude-chunks=date,time)

banner() {  # name, top colour, bottom colour, headline, subline
    convert -size 272x92 "gradient:$2-$3" \
        -fill white -font "$font" -pointsize 17 -gravity north -annotate +0+18 "$4" \
        -fill '#e8eef7' -font DejaVu-Sans -pointsize 12 -gravity north -annotate +0+52 "$5" \
        -stroke '#ffffff55' -fill none -draw 'roundrectangle 3,3 268,88 8,8' \
        -alpha off -depth 8 "${png_options[@]}" "PNG24:ad/$1.png"
}

icon() {  # name, colour, letter
    convert -size 16x16 xc:none -fill "$2" -draw 'roundrectangle 0,0 15,15 4,4' \
        -fill white -font "$font" -pointsize 11 -gravity center -annotate +0+0 "$3" \
        -type TrueColorAlpha -define icon:auto-resize=16 "icons/$1.ico"
}

banner velkor_fast '#1d3f8f' '#0b1e4a' 'Velkor DNS' 'fast console downloads'
banner velkor_pick '#0f7c6e' '#06403a' 'Pick the fastest server' 'measure every candidate in one click'
banner velkor_plus '#d9661f' '#7a2c05' 'Velkor Plus' 'updates at full speed, all week'

icon arcadia '#2b7de9' A
icon lumen '#8a3fd1' L
icon kestrel '#e0453a' K
icon stores '#1f9d55' S
icon proxy '#5a6675' R
