#!/usr/bin/env bash
# Screenshots of the launcher's windows under Wine and Xvfb, for a look by eye:
#   build/dev/screenshots/login-page.png      the login window with its page (stand-in control)
#   build/dev/screenshots/login-connecting.png the login window while its page has not come yet
#   build/dev/screenshots/game.png            the game window after entering the game
#   build/dev/screenshots/login-problem.png   the login window when the page cannot be reached
#   build/dev/screenshots/upgrade-offer.png   the upgrade offer for a signed version file
#   build/dev/screenshots/upgrade-progress.png the progress window halfway through a slow installer
#   build/dev/screenshots/upgrade-failure.png  the progress window after the installer was not found
#   build/dev/screenshots/installer-welcome.png, installer-finish.png   the installer by hand
#   build/dev/screenshots/uninstall-confirm.png, uninstall-finish.png   and its uninstaller
#   build/dev/screenshots/crash-log.png        the log after a crash and the start after it, in Notepad
# With --docs the same shots, each cropped to its window and kept small, go to
# docs/images/ for the README.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib.sh"
cd "$ROOT"
docs=0
if [ "${1:-}" = --docs ]; then docs=1; fi
ensure_packages
build_dev
WORK="$ROOT/build/dev/screenshots"
OUT="$WORK"
[ $docs = 1 ] && OUT="$ROOT/docs/images"
mkdir -p "$WORK" "$OUT"
TARNLET_XVFB=1 ensure_display
start_wine "$WORK/prefix" fresh
start_site "$WORK/site.log"
BIN="$ROOT/build/dev/bin"
DRIVER=(wine "$BIN/tdriver.exe")
CLSID='HKLM\Software\Classes\CLSID\{8856F961-340A-11D0-A96B-00C04FD705A2}\InprocServer32'
SITE="http://127.0.0.1:$SITE_PORT"
LIMIT=$((200 * 1024))
appdata=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Roaming)
settings() {  # login address [installer address]
    mkdir -p "$appdata/Quovi/orv"
    printf '[Common]\r\nGameLoginUrl=%s\r\n' "$1" >"$appdata/Quovi/orv/Tarnlet.ini"
    [ -z "${2:-}" ] || printf 'VersionDownLoad=%s\r\n' "$2" >>"$appdata/Quovi/orv/Tarnlet.ini"
}
# Until every launcher has ended: a new one would only bring an old one forward.
# Only this prefix's: other runs on the machine have launchers of their own.
launchers_gone() { timeout 20 "${DRIVER[@]}" wait-gone QuoviTarnlet.exe </dev/null >/dev/null 2>&1 || true; }
# "left top right bottom" of the visible windows of a class, one a line.
rects() {
    "${DRIVER[@]}" list "$1" </dev/null 2>/dev/null | tr -d '\r' |
        sed -n 's/.* visible=1 .* rect=\(-\{0,1\}[0-9]*\),\(-\{0,1\}[0-9]*\),\(-\{0,1\}[0-9]*\),\(-\{0,1\}[0-9]*\) .*/\1 \2 \3 \4/p'
}
# Waits (up to 20 s) until a visible window of the class lies on the screen.
wait_window() {
    local i
    for i in $(seq 1 100); do
        rects "$1" | awk '$1 >= 0 && $2 >= 0 { found = 1 } END { exit !found }' && return 0
        sleep 0.2
    done
    echo "no $1 window on the screen" >&2
    return 1
}
# A screenshot, cropped (with --docs) to the on-screen windows of the given classes;
# colours are reduced to a palette only when the shot has no more than 256.
shot() {
    local name="$1"; shift
    sleep 1  # the page paints after the window has moved into place
    local full="$WORK/$name-full.png" out="$OUT/$name.png"
    import -window root "$full"
    if [ $docs = 0 ]; then mv "$full" "$out"; echo "$out"; return; fi
    local box
    box=$(for c in "$@"; do rects "$c"; done | awk '$1 >= 0 && $2 >= 0 && $3 > $1 && $4 > $2 {
              if (!n++ || $1 < l) l = $1; if (n == 1 || $2 < t) t = $2
              if (n == 1 || $3 > r) r = $3; if (n == 1 || $4 > b) b = $4 }
          END { if (n) printf "%dx%d+%d+%d", r - l, b - t, l, t }')
    [ -n "$box" ] || { echo "nothing to crop for $name" >&2; return 1; }
    local colours
    convert "$full" -crop "$box" +repage "$WORK/$name-crop.png"
    colours=$(identify -format %k "$WORK/$name-crop.png")
    if [ "$colours" -le 256 ]; then
        convert "$WORK/$name-crop.png" -strip -define png:compression-level=9 PNG8:"$out"
    else
        convert "$WORK/$name-crop.png" -strip -define png:compression-level=9 "$out"
    fi
    # Still too big: a palette of 256 without dithering, which the skin's flat
    # colours take with little loss.
    if [ "$(stat -c %s "$out")" -gt $LIMIT ]; then
        convert "$WORK/$name-crop.png" -strip +dither -colors 256 -define png:compression-level=9 PNG8:"$out"
    fi
    rm -f "$full" "$WORK/$name-crop.png"
    echo "$out: $box, $colours colours, $(stat -c %s "$out") bytes"
}

# The login page and the game, with the stand-in as the browser.
wine reg add "$CLSID" /ve /d "$(winepath -w "$BIN/standin.dll")" /reg:32 /f >/dev/null 2>&1
settings "$SITE/game/index.php?uid=orv&refer=quovinetcom&showlogintype=3"
wine "$BIN/QuoviTarnlet.exe" </dev/null >/dev/null 2>&1 &
wait_window QuoviTarnlet
shot login-page QuoviTarnlet
"${DRIVER[@]}" click-page QuoviTarnlet "$SITE/game/entergame_pc.php?sid=1&server=s1" >/dev/null 2>&1
sleep 1
wait_window QuoviTarnlet
shot game QuoviTarnlet
"${DRIVER[@]}" post QuoviTarnlet 1225 >/dev/null 2>&1 || true
launchers_gone

# The site holds the login page: the skin with the connecting text in its place.
printf 'stall 60' >"$TARNLET_SITE_FILES/index.php.reply"
wine "$BIN/QuoviTarnlet.exe" </dev/null >/dev/null 2>&1 &
wait_window QuoviTarnlet
shot login-connecting QuoviTarnlet
"${DRIVER[@]}" post QuoviTarnlet 1225 >/dev/null 2>&1 || true
launchers_gone
rm -f "$TARNLET_SITE_FILES/index.php.reply"

# Nothing listening at the login address, with Wine's own control.
wine reg add "$CLSID" /ve /d 'C:\windows\system32\ieframe.dll' /reg:32 /f >/dev/null 2>&1
settings "http://127.0.0.1:1/login"
wine "$BIN/QuoviTarnlet.exe" </dev/null >/dev/null 2>&1 &
wait_window QuoviTarnlet
shot login-problem QuoviTarnlet
"${DRIVER[@]}" post QuoviTarnlet 1225 >/dev/null 2>&1 || true
launchers_gone

# A signed version file for 2.0.0.1 on the download server: the upgrade offer.
wine reg add "$CLSID" /ve /d "$(winepath -w "$BIN/standin.dll")" /reg:32 /f >/dev/null 2>&1
settings "$SITE/game/index.php?uid=orv&refer=quovinetcom&showlogintype=3"
cp "$BIN/fixtures/signed.ini" "$TARNLET_SITE_FILES/app.ini"
cp "$BIN/recorder.exe" "$TARNLET_SITE_FILES/Setup_Quoviorv.exe"
wine "$BIN/QuoviTarnlet.exe" </dev/null >/dev/null 2>&1 &
wait_window '#32770'
shot upgrade-offer QuoviTarnlet '#32770'
"${DRIVER[@]}" post QuoviTarnlet 1225 >/dev/null 2>&1 || true
launchers_gone

# OK on the offer: the progress window, halfway through an installer served in
# 52 pieces a quarter of a second apart.
settings "$SITE/page?title=QuoviOrvane%20login&inputs=text:username:player1" \
    "$SITE/Quovi/orv/official/Setup_Quoviorv.exe?chunk=16384&gap=250"
wine "$BIN/QuoviTarnlet.exe" </dev/null >/dev/null 2>&1 &
wait_window '#32770'
"${DRIVER[@]}" post '#32770' 273 1 >/dev/null 2>&1 || true  # WM_COMMAND IDOK
sleep 5
shot upgrade-progress QuoviTarnlet
"${DRIVER[@]}" post QuoviTarnlet 1225 >/dev/null 2>&1 || true
launchers_gone

# The installer is not on the server: the failure, with the way back to the login.
settings "$SITE/page?title=QuoviOrvane%20login&inputs=text:username:player1" \
    "$SITE/Quovi/orv/official/Missing_Setup.exe"
wine "$BIN/QuoviTarnlet.exe" </dev/null >/dev/null 2>&1 &
wait_window '#32770'
"${DRIVER[@]}" post '#32770' 273 1 >/dev/null 2>&1 || true
sleep 1
shot upgrade-failure QuoviTarnlet
"${DRIVER[@]}" post QuoviTarnlet 1225 >/dev/null 2>&1 || true
launchers_gone
rm -f "$TARNLET_SITE_FILES/app.ini" "$TARNLET_SITE_FILES/Setup_Quoviorv.exe"

# The installer by hand, then its uninstaller: each page once it shows its text.
wait_page() {
    "${DRIVER[@]}" wait-text '#32770' "$1" 30000 </dev/null 2>/dev/null | grep -q hwnd= ||
        { echo "no page with $1" >&2; return 1; }
}
next_page() { "${DRIVER[@]}" post '#32770' 273 1 >/dev/null 2>&1; }  # WM_COMMAND IDOK
settings "$SITE/page?title=QuoviOrvane%20login&inputs=text:username:player1"
wine "$BIN/Setup_Quoviorv.exe" </dev/null >/dev/null 2>&1 &
wait_page '欢迎使用 QuoviOrvane'
shot installer-welcome '#32770'
next_page
wait_page '启动 QuoviOrvane'
shot installer-finish '#32770'
next_page  # and the launcher it starts
wait_window QuoviTarnlet
"${DRIVER[@]}" post QuoviTarnlet 1225 >/dev/null 2>&1 || true
launchers_gone
wine "$(ls "$WINEPREFIX"/drive_c/users/*/AppData/Local/Programs/QuoviOrvane/uninst.exe)" </dev/null >/dev/null 2>&1 &
wait_page '卸载(&U)'
shot uninstall-confirm '#32770'
next_page
wait_page 'Tarnlet.log'
shot uninstall-finish '#32770'
next_page
# A crash in the browser's events, then a start after it: the log in Notepad.
rm -f "$appdata/Quovi/orv/Tarnlet.log"
printf '<html><head><title>crash</title></head><body><!-- standin-fault:event --></body></html>' \
    >"$TARNLET_SITE_FILES/crash.html"
settings "$SITE/files/crash.html"
wine "$BIN/QuoviTarnlet.exe" </dev/null >/dev/null 2>&1 || true
settings "$SITE/page?title=QuoviOrvane%20login&inputs=text:username:player1"
wine "$BIN/QuoviTarnlet.exe" </dev/null >/dev/null 2>&1 &
wait_window QuoviTarnlet
"${DRIVER[@]}" post QuoviTarnlet 1225 >/dev/null 2>&1 || true
launchers_gone
rm -f "$TARNLET_SITE_FILES/crash.html"
wine notepad "$(winepath -w "$appdata/Quovi/orv/Tarnlet.log")" </dev/null >/dev/null 2>&1 &
wait_window Notepad
shot crash-log Notepad
"${DRIVER[@]}" post Notepad 16 >/dev/null 2>&1 || true  # WM_CLOSE
wine reg add "$CLSID" /ve /d 'C:\windows\system32\ieframe.dll' /reg:32 /f >/dev/null 2>&1
sleep 6
