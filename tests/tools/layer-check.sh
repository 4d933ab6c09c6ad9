#!/usr/bin/env bash
# tools/check-layers on scratch copies of the product's folders: the copy as it is
# passes; with one upward include it fails, naming the file, the include and the
# rule; with a cycle it fails, naming the units.
set -euo pipefail
ROOT="$1"
CHECK="$ROOT/tools/check-layers"
SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH" "$SCRATCH.up" "$SCRATCH.cycle" "$SCRATCH.pair"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

for d in win state skin browser net telemetry forms app res; do cp -r "$ROOT/$d" "$SCRATCH/"; done
python3 "$CHECK" "$SCRATCH" >"$SCRATCH/out" || fail "the unchanged copy does not pass: $(cat "$SCRATCH/out")"

# One upward include, as the third line of a file of net/.
cp -r "$SCRATCH" "$SCRATCH.up"
sed -i '2a #include "app/GlobalModule.h"' "$SCRATCH.up/net/Upgrade.cpp"
if python3 "$CHECK" "$SCRATCH.up" >"$SCRATCH/up" 2>&1; then fail "an upward include passed"; fi
grep -qxF 'net/Upgrade.cpp:3: includes "app/GlobalModule.h": net may include only net, state, win' "$SCRATCH/up" ||
    fail "no such line in: $(cat "$SCRATCH/up")"
echo "upward include: $(head -1 "$SCRATCH/up")"

# Two units of one folder that include each other, by way of a third.
cp -r "$SCRATCH" "$SCRATCH.cycle"
printf '#pragma once\n#include "state/CycleB.h"\n' >"$SCRATCH.cycle/state/CycleA.h"
printf '#pragma once\n#include "state/CycleC.h"\n' >"$SCRATCH.cycle/state/CycleB.h"
printf '#include "state/CycleA.h"\n' >"$SCRATCH.cycle/state/CycleC.cpp"
printf '#pragma once\n' >"$SCRATCH.cycle/state/CycleC.h"
if python3 "$CHECK" "$SCRATCH.cycle" >"$SCRATCH/cycle" 2>&1; then fail "a cycle passed"; fi
grep -qxF 'cycle of 3 units: state/CycleA, state/CycleB, state/CycleC' "$SCRATCH/cycle" ||
    fail "no such line in: $(cat "$SCRATCH/cycle")"
echo "cycle: $(head -1 "$SCRATCH/cycle")"

# The smallest cycle: two units that include each other directly.
cp -r "$SCRATCH" "$SCRATCH.pair"
printf '#pragma once\n#include "state/PairB.h"\n' >"$SCRATCH.pair/state/PairA.h"
printf '#pragma once\n#include "state/PairA.h"\n' >"$SCRATCH.pair/state/PairB.h"
if python3 "$CHECK" "$SCRATCH.pair" >"$SCRATCH/pair" 2>&1; then fail "a cycle of two passed"; fi
grep -qxF 'cycle of 2 units: state/PairA, state/PairB' "$SCRATCH/pair" ||
    fail "no such line in: $(cat "$SCRATCH/pair")"
echo "cycle of two: $(head -1 "$SCRATCH/pair")"
