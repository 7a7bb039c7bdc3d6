#!/usr/bin/env bash
# Shows the Windows window under Wine on an X server of its own and saves what it looks like, in
# English and in Chinese, with the popup menu open, the search and start-up windows, and at
# 150 %, as PNG files:
#
#   window_screenshots.sh <window_preview.exe> <catalogue.ini> <screenshots folder>
#
# Wine draws its windows as X11 windows; `import` takes the whole screen. The Wine prefix is one
# of its own (the build's prefix has the display-less driver for the window tests), made once
# and kept beside the screenshots folder. Exits 77 (skipped) without Xvfb or ImageMagick.
set -euo pipefail
preview=$1
catalogue=$2
out=$3
for tool in Xvfb import; do
    if ! command -v "$tool" >/dev/null; then
        echo "window_screenshots: no $tool, skipped"
        exit 77
    fi
done
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
display=${VELKOR_SCREENSHOT_DISPLAY:-:57}
export DISPLAY=$display
export WINEPREFIX=${VELKOR_SCREENSHOT_WINE_PREFIX:-$(dirname "$out")/wine-prefix-x11}
export WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine=/usr/lib/wine/wine64
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

xvfb_pid=
finish() {
    # Wine's server and services first: started here, they must not outlive the test (CTest
    # waits for everything that holds its output).
    "$wineserver" -k >/dev/null 2>&1 || true
    "$wineserver" -w >/dev/null 2>&1 || true
    if [[ -n $xvfb_pid ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap finish EXIT

Xvfb "$display" -screen 0 1280x1024x24 -noreset -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
socket=/tmp/.X11-unix/X${display#:}
for _ in $(seq 100); do
    [[ -S $socket ]] && break
    sleep 0.1
done
if [[ ! -S $socket ]]; then
    echo "window_screenshots: Xvfb did not start on $display"
    cat "$work/xvfb.log"
    exit 1
fi

mkdir -p "$WINEPREFIX"
"$wineserver" -p </dev/null >/dev/null 2>&1
if [[ ! -f $WINEPREFIX/.velkor-screenshots ]]; then
    "$wine" wineboot --init </dev/null >"$work/wineboot.log" 2>&1
    # Wine draws the title bars itself (there is no window manager on this display), and the
    # fonts Windows links to the message font for Chinese text are Linux's CJK font here.
    "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f \
        </dev/null >>"$work/wineboot.log" 2>&1
    for face in SimSun NSimSun "Microsoft YaHei" "Microsoft YaHei UI" "MS Song"; do
        "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" \
            /d "WenQuanYi Micro Hei" /f </dev/null >>"$work/wineboot.log" 2>&1
    done
    # The title bar's button glyphs (Wine's own font, from fonts-wine).
    if [[ -f /usr/share/wine/fonts/marlett.ttf ]]; then
        cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
    fi
    touch "$WINEPREFIX/.velkor-screenshots"
fi

# Each shot: the preview shows the window, says when it is drawn, and ends when told.
shoot() {
    local name=$1
    shift
    rm -f "$work/ready" "$work/stop"
    "$wine" "$preview" "$@" "$catalogue" "$work/ready" "$work/stop" "${extra[@]}" \
        </dev/null >"$work/$name.log" 2>&1 &
    local pid=$!
    for _ in $(seq 600); do
        [[ -f $work/ready ]] && break
        if ! kill -0 "$pid" 2>/dev/null; then break; fi
        sleep 0.1
    done
    if [[ ! -f $work/ready ]]; then
        echo "window_screenshots: the window for $name did not come"
        cat "$work/$name.log"
        return 1
    fi
    sleep 1  # a repaint after the last change
    import -window root "$out/$name.png"
    touch "$work/stop"
    wait "$pid"
    echo "window_screenshots: $out/$name.png"
}

extra=()
shoot windows-main-en EN
shoot windows-main-zh SC
extra=(menu)
shoot windows-menu-en EN
# At 150 % (the system's DPI 144): the window lays itself out at that DPI, with the font
# sized for it, instead of being stretched.
set_dpi() {
    "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f \
        </dev/null >>"$work/wineboot.log" 2>&1
}
extra=(search)
shoot windows-search-zh SC
extra=(start-up)
shoot windows-start-up-en EN
set_dpi 144
extra=()
shoot windows-main-zh-150 SC
set_dpi 96
