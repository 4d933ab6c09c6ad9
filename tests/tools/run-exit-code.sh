#!/usr/bin/env bash
# scripts/run tells how the launcher ended: a launcher that is killed (status 137 from
# the shell) is reported as "QuoviTarnlet.exe exited with 137", and the run ends with
# that status, its cleanup done.
#   tests/tools/run-exit-code.sh ROOT
# Needs root for a network namespace of its own, as run-install.sh.
set -euo pipefail
root=$1
prefix=$root/build/dev/runenv/prefix
[ "$(id -u)" -eq 0 ] && unshare --net true 2>/dev/null || { echo "needs root and network namespaces"; exit 77; }
work=$(mktemp -d)
cleanup() {
    [ -z "${run:-}" ] || kill "$run" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- scripts/run said:"; cat "$work/run.log"; exit 1; }
until_true() { local n=$1 i; shift; for ((i = 0; i < n; i++)); do "$@" && return 0; sleep 0.2; done; return 1; }
running() { kill -0 "$run" 2>/dev/null; }
# The Unix process that runs the launcher in the run's prefix.
launcher_pid() {
    local p
    for p in /proc/[0-9]*; do
        tr '\0' '\n' 2>/dev/null <"$p/environ" | grep -qxF "WINEPREFIX=$prefix" || continue
        tr '\0' ' ' 2>/dev/null <"$p/cmdline" | grep -q 'QuoviTarnlet\.exe' || continue
        basename "$p"
        return 0
    done
    return 1
}
shown() {
    WINEPREFIX=$prefix DISPLAY=$display wine "$root/build/dev/bin/tdriver.exe" list QuoviTarnlet </dev/null 2>/dev/null |
        tr -d '\r' | grep -q 'visible=1'
}

unshare --net env -u DISPLAY bash -c 'ip link set lo up && exec bash "$0" --wine-control' "$root/scripts/run" \
    >"$work/run.log" 2>&1 &
run=$!
until_true 1500 grep -q '^Test site:' "$work/run.log" || fail "the run did not start the launcher"
display=:$(head -n 1 "$root/build/dev/runenv/xvfb.display")
until_true 300 shown || fail "the launcher showed no window"
pid=$(launcher_pid) || fail "no process runs QuoviTarnlet.exe in $prefix"
kill -KILL "$pid"
until_true 150 eval '! running' || fail "the run did not end after its launcher"
rc=0
wait "$run" || rc=$?
run=""
grep -qx 'QuoviTarnlet.exe exited with 137' "$work/run.log" || fail "the run did not report the launcher's status 137"
[ "$rc" -eq 137 ] || fail "the run ended with $rc, not the launcher's 137"
echo "scripts/run reported the killed launcher's 137 and ended with it"
