#!/usr/bin/env bash
# scripts/run --install as a developer uses it: through the installer's pages, with
# "启动 QuoviOrvane" ticked on the last one. The launcher that starts then is slow to
# show its first window: another launcher still holds the one-at-a-time mutex as
# while it ends, and the new one waits for it, up to its limit. The run must go on until that launcher has
# been closed, and then end by itself.
#   tests/tools/run-install.sh ROOT
# Needs root for a network namespace of its own: the run starts its own test site on
# the usual port, beside the one of the test run.
set -euo pipefail
root=$1
bin=$root/build/dev/bin
prefix=$root/build/dev/runenv/prefix
[ "$(id -u)" -eq 0 ] && unshare --net true 2>/dev/null || { echo "needs root and network namespaces"; exit 77; }
work=$(mktemp -d)
holder=""
cleanup() {
    [ -z "$holder" ] || kill "$holder" 2>/dev/null || true
    [ -z "${run:-}" ] || kill "$run" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- scripts/run said:"; cat "$work/run.log"; exit 1; }
# Event waits, each bounded: $1 tries of 0.2 s for the command that follows.
until_true() { local n=$1 i; shift; for ((i = 0; i < n; i++)); do "$@" && return 0; sleep 0.2; done; return 1; }
running() { kill -0 "$run" 2>/dev/null; }
drv() { WINEPREFIX=$prefix DISPLAY=$display wine "$bin/tdriver.exe" "$@" </dev/null 2>/dev/null | tr -d '\r'; }

# Its own display too, as on a machine without one: the run starts Xvfb.
unshare --net env -u DISPLAY bash -c 'ip link set lo up && exec bash "$0" --install' "$root/scripts/run" \
    >"$work/run.log" 2>&1 &
run=$!
# The run builds, boots its prefix and starts its site, then the installer.
until_true 1500 grep -q '^Test site:' "$work/run.log" || fail "the run did not reach the installer"
display=:$(head -n 1 "$root/build/dev/runenv/xvfb.display")
WINEPREFIX=$prefix DISPLAY=$display wine "$bin/tdriver.exe" hold-mutex 'Local\QuoviTarnlet.Launcher' </dev/null >/dev/null 2>&1 &
holder=$!
# A fresh prefix under a busy machine can take a minute or more before the first page.
drv wait-text '#32770' '欢迎使用 QuoviOrvane' 180000 | grep -q hwnd= || fail "no welcome page"
drv post '#32770' 273 1 >/dev/null  # WM_COMMAND IDOK: install
drv wait-text '#32770' '启动 QuoviOrvane' 180000 | grep -q hwnd= || fail "no finish page"
drv post '#32770' 273 1 >/dev/null  # finish, with the launcher ticked
until_true 300 grep -q '^Setup_Quoviorv.exe exited' "$work/run.log" || fail "the installer did not end"

# The launcher shows itself once it has waited for the other one (5 s at most), and
# the run is still there.
shown() { running && drv list QuoviTarnlet | grep -q 'visible=1'; }
until_true 150 shown || fail "the launcher the finish page started never showed a window while the run went on"
running || fail "the run ended while the launcher ran"
kill "$holder"
holder=""
drv post QuoviTarnlet 1225 >/dev/null  # WM_CLOSELAUNCHER
until_true 150 eval '! running' || fail "the run did not end after the launcher"
rc=0
wait "$run" || rc=$?
run=""
[ "$rc" -eq 0 ] || fail "the run ended with $rc"
echo "scripts/run --install waited for the launcher and ended with 0"
