#!/usr/bin/env bash
# Screenshots of the launcher's windows under Wine and Xvfb, for a look by eye:
#   build/dev/screenshots/login-page.png      the login window with its page (stand-in control)
#   build/dev/screenshots/game.png            the game window after entering the game
#   build/dev/screenshots/login-problem.png   the login window when the page cannot be reached
#   build/dev/screenshots/upgrade-offer.png   the upgrade offer for a signed version file
#   build/dev/screenshots/upgrade-progress.png the progress window halfway through a slow installer
#   build/dev/screenshots/upgrade-failure.png  the progress window after the installer was not found
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib.sh"
cd "$ROOT"
ensure_packages
build_dev
WORK="$ROOT/build/dev/screenshots"
mkdir -p "$WORK"
TARNLET_XVFB=1 ensure_display
start_wine "$WORK/prefix" fresh
start_site "$WORK/site.log"
BIN="$ROOT/build/dev/bin"
DRIVER=(wine "$BIN/tdriver.exe")
CLSID='HKLM\Software\Classes\CLSID\{8856F961-340A-11D0-A96B-00C04FD705A2}\InprocServer32'
SITE="http://127.0.0.1:$SITE_PORT"
appdata=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Roaming)
settings() {  # login address [installer address]
    mkdir -p "$appdata/Quovi/orv"
    printf '[Common]\r\nGameLoginUrl=%s\r\n' "$1" >"$appdata/Quovi/orv/Tarnlet.ini"
    [ -z "${2:-}" ] || printf 'VersionDownLoad=%s\r\n' "$2" >>"$appdata/Quovi/orv/Tarnlet.ini"
}
# Until every launcher has ended: a new one would only bring an old one forward.
launchers_gone() { for _ in $(seq 1 100); do pgrep -f 'QuoviTarnlet\.exe' >/dev/null || return 0; sleep 0.1; done; }
shot() { sleep "$2"; import -window root "$WORK/$1.png"; echo "$WORK/$1.png"; }

# The login page and the game, with the stand-in as the browser.
wine reg add "$CLSID" /ve /d "$(winepath -w "$BIN/standin.dll")" /reg:32 /f >/dev/null 2>&1
settings "$SITE/page?title=QuoviOrvane%20login&inputs=text:username:player1|password:password:x"
wine "$BIN/QuoviTarnlet.exe" </dev/null >/dev/null 2>&1 &
shot login-page 4
"${DRIVER[@]}" click-page QuoviTarnlet "$SITE/page?title=quovinet%20-%20orv&entergame_pc.php?sid=1" >/dev/null 2>&1
shot game 3
"${DRIVER[@]}" post QuoviTarnlet 1225 >/dev/null 2>&1 || true
sleep 2

# Nothing listening at the login address, with Wine's own control.
wine reg add "$CLSID" /ve /d 'C:\windows\system32\ieframe.dll' /reg:32 /f >/dev/null 2>&1
settings "http://127.0.0.1:1/login"
wine "$BIN/QuoviTarnlet.exe" </dev/null >/dev/null 2>&1 &
shot login-problem 4
"${DRIVER[@]}" post QuoviTarnlet 1225 >/dev/null 2>&1 || true
sleep 1

# A signed version file for 2.0.0.1 on the download server: the upgrade offer.
wine reg add "$CLSID" /ve /d "$(winepath -w "$BIN/standin.dll")" /reg:32 /f >/dev/null 2>&1
settings "$SITE/page?title=QuoviOrvane%20login&inputs=text:username:player1"
cp "$BIN/fixtures/signed.ini" "$TARNLET_SITE_FILES/app.ini"
cp "$BIN/recorder.exe" "$TARNLET_SITE_FILES/Setup_Quoviorv.exe"
wine "$BIN/QuoviTarnlet.exe" </dev/null >/dev/null 2>&1 &
shot upgrade-offer 5
"${DRIVER[@]}" post QuoviTarnlet 1225 >/dev/null 2>&1 || true
launchers_gone

# OK on the offer: the progress window, halfway through an installer served in
# 52 pieces a quarter of a second apart.
settings "$SITE/page?title=QuoviOrvane%20login&inputs=text:username:player1" \
    "$SITE/Quovi/orv/official/Setup_Quoviorv.exe?chunk=16384&gap=250"
wine "$BIN/QuoviTarnlet.exe" </dev/null >/dev/null 2>&1 &
sleep 5
"${DRIVER[@]}" post '#32770' 273 1 >/dev/null 2>&1 || true  # WM_COMMAND IDOK
shot upgrade-progress 6
"${DRIVER[@]}" post QuoviTarnlet 1225 >/dev/null 2>&1 || true
launchers_gone

# The installer is not on the server: the failure, with the way back to the login.
settings "$SITE/page?title=QuoviOrvane%20login&inputs=text:username:player1" \
    "$SITE/Quovi/orv/official/Missing_Setup.exe"
wine "$BIN/QuoviTarnlet.exe" </dev/null >/dev/null 2>&1 &
sleep 5
"${DRIVER[@]}" post '#32770' 273 1 >/dev/null 2>&1 || true
shot upgrade-failure 2
"${DRIVER[@]}" post QuoviTarnlet 1225 >/dev/null 2>&1 || true
launchers_gone
rm -f "$TARNLET_SITE_FILES/app.ini" "$TARNLET_SITE_FILES/Setup_Quoviorv.exe"
wine reg add "$CLSID" /ve /d 'C:\windows\system32\ieframe.dll' /reg:32 /f >/dev/null 2>&1
sleep 6
