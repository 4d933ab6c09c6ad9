#!/usr/bin/env bash
# Daylight saving time that begins while the launcher runs: a zone of its own
# (UTC+09:00, and UTC+10:00 from a few seconds after the start) through the Unix TZ
# of the launcher's Wine process, which a Windows test program cannot set for its
# child; so this runs from the shell, in the harness's prefix. The start line gives
# +09:00, and the first line after the change says "times now in UTC+10:00".
#   offset-change.sh QuoviTarnlet.exe tdriver.exe
set -euo pipefail
exe=$1
driver=$2
data="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Quovi/orv"
log="$data/Tarnlet.log"
work=$(mktemp -d)
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    rm -rf "$work" "$data"
}
trap cleanup EXIT
rm -rf "$data"
mkdir -p "$data"

# The change comes 12 s from now, by the zone's standard time: POSIX TZ with a
# zero-based day of the year ("n", leap days counted) and the time of day.
change=$(($(date -u +%s) + 12))
read -r day hms < <(TZ=UTC-9 date -d "@$change" '+%j %H:%M:%S')
day=$((10#$day - 1))
end=$(((day + 1) % 365))
zone="XST-9XDT-10,$day/$hms,$end/$hms"

TZ="$zone" wine "$exe" >"$work/out" 2>&1 </dev/null &
pid=$!
# The start line, then the clock past the change (both bounded), then a clean end.
for _ in $(seq 300); do grep -q " start: normal run" "$log" 2>/dev/null && break; sleep 0.1; done
grep -q " start: normal run" "$log" || { echo "no start line"; cat "$work/out"; exit 1; }
while [ "$(date -u +%s)" -le "$change" ]; do sleep 0.2; done
# WM_USER + 201: the launcher's own message to close.
for _ in $(seq 100); do wine "$driver" post QuoviTarnlet 0x4C9 >/dev/null 2>&1 && break; sleep 0.1; done
for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then echo "the launcher did not end"; exit 1; fi
wait "$pid" || true
pid=""

cat "$log"
lines=$(tr -d '\r' <"$log" | sed 's/^[0-9-]* [0-9:.]* //')
first=$(printf '%s\n' "$lines" | head -1)
case "$first" in
"start: normal run, version "*", times in UTC+09:00") ;;
*) echo "the start line does not give UTC+09:00: $first"; exit 1 ;;
esac
notes=$(printf '%s\n' "$lines" | grep -c '^times now in ' || true)
[ "$notes" -eq 1 ] || { echo "expected one note of the change, found $notes"; exit 1; }
note=$(printf '%s\n' "$lines" | grep -n '^times now in ' | cut -d: -f1)
[ "$(printf '%s\n' "$lines" | sed -n "${note}p")" = "times now in UTC+10:00" ] || { echo "the note does not give UTC+10:00"; exit 1; }
shut=$(printf '%s\n' "$lines" | grep -n '^shut-down' | cut -d: -f1)
[ -n "$shut" ] && [ "$note" -lt "$shut" ] || { echo "the note does not come before the shut-down line"; exit 1; }
# The stamps after the note are an hour on from those before (the clock's UTC plus 10 h).
stamp=$(tr -d '\r' <"$log" | grep ' shut-down' | cut -c1-16)
expected=$(TZ=UTC-10 date -d "@$(date -u +%s)" '+%Y-%m-%d %H:%M')
expectedBefore=$(TZ=UTC-10 date -d "@$(($(date -u +%s) - 60))" '+%Y-%m-%d %H:%M')
[ "$stamp" = "$expected" ] || [ "$stamp" = "$expectedBefore" ] || { echo "shut-down stamped $stamp, not UTC+10:00 ($expected)"; exit 1; }
echo "ok"
