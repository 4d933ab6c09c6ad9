#!/usr/bin/env bash
# The log's start line gives local time's offset from UTC, daylight saving time
# included: install report runs of the real exe under several time zones. Wine takes
# the zone from the Unix TZ of each process, which a Windows test program cannot set
# for its child, so this runs from the shell, in the harness's prefix.
#   start-line-offset.sh QuoviTarnlet.exe
set -euo pipefail
exe=$1
data="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Quovi/orv"
work=$(mktemp -d)
trap 'rm -rf "$work" "$data"' EXIT

# Sydney keeps daylight saving time from October to April.
month=$((10#$(date -u +%m)))
cases=("UTC UTC+00:00" "Asia/Kolkata UTC+05:30" "Asia/Kathmandu UTC+05:45" "America/Caracas UTC-04:00"
       "America/St_Johns UTC-03:30")
if [ "$month" -ge 11 ] || [ "$month" -le 3 ]; then cases+=("Australia/Sydney UTC+11:00"); fi
if [ "$month" -ge 5 ] && [ "$month" -le 9 ]; then cases+=("Australia/Sydney UTC+10:00"); fi
# St John's is at -02:30 in its summer.
if [ "$month" -ge 4 ] && [ "$month" -le 10 ]; then cases[4]="America/St_Johns UTC-02:30"; fi
if [ "$month" -eq 3 ] || [ "$month" -eq 11 ]; then unset 'cases[4]'; fi

failed=0
for c in "${cases[@]}"; do
    read -r zone offset <<<"$c"
    rm -rf "$data"
    mkdir -p "$data"
    # Output through a file: a Wine service the run starts must not hold a pipe.
    if ! TZ="$zone" timeout 60 wine "$exe" /setupsucc >"$work/out" 2>&1 </dev/null; then
        echo "$zone: the run failed"; cat "$work/out"; failed=1; continue
    fi
    expected=" start: install report run, version 2.0.0.0, times in $offset"$'\r'
    if grep -qF -- "$expected" "$data/Tarnlet.log"; then
        echo "$zone: $offset"
    else
        echo "$zone: expected \"times in $offset\" in the start line:"; cat "$data/Tarnlet.log"; failed=1
    fi
done
exit "$failed"
