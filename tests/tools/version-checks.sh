#!/usr/bin/env bash
# The version's form where it is made: the build, tools/release and tools/sign-release
# take only four dotted parts of one digit each, since the launcher compares versions
# as the number of their digits (2.0.0.10 would be 20010, above 2.0.1.0's 2010).
#   version-checks.sh <source folder> <scratch folder>
set -uo pipefail
SRC="$1"
SCRATCH="$2"
rm -rf "$SCRATCH"
mkdir -p "$SCRATCH"
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# The P-256 base point: a valid key that is nobody's test key.
BASE_POINT=$(python3 -c "import base64; print(base64.b64encode(bytes.fromhex('04'
  '6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296'
  '4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5')).decode())")
KEY="$SRC/tests/keys/update-test-key.pem"
printf 'MZ stand-in installer' >"$SCRATCH/installer.exe"

refused=(2.0.0.10 2.0.10.0 10.0.0.0 2.0.0.01 2.0.0.1.5 2.0.1 2.0.0.a " 2.0.0.1" 2.0.0.1x)
for v in "${refused[@]}"; do
    name=$(tr -c '0-9a-z.' _ <<<"$v")
    out=$(cmake --preset release -S "$SRC" -B "$SCRATCH/cfg-$name" -DTARNLET_VERSION="$v" \
        -DTARNLET_UPDATE_PUBKEY="$BASE_POINT" 2>&1)
    rc=$?
    if [ $rc -eq 0 ] || ! grep -q "four dotted parts of one digit each" <<<"$(tr -s ' \n' ' ' <<<"$out")"; then
        fail "configure '$v': expected a refusal (exit $rc)"; echo "$out" | tail -5
    else echo "ok   configure refuses '$v'"; fi

    # Refused before the key is read or anything is built: the key given does not exist.
    out=$(TARNLET_RELEASE_BUILD="$SCRATCH/rel-$name" "$SRC/tools/release" "$v" "$SCRATCH/no-such-key.pem" \
        --out "$SCRATCH/dist-$name" 2>&1)
    rc=$?
    if [ $rc -ne 2 ] || ! grep -q "four dotted parts of one digit each" <<<"$out" || [ -e "$SCRATCH/rel-$name" ] ||
        [ -e "$SCRATCH/dist-$name" ]; then
        fail "tools/release '$v': expected exit 2 with the refusal and nothing made (exit $rc)"; echo "$out" | tail -3
    else echo "ok   tools/release refuses '$v'"; fi

    out=$("$SRC/tools/sign-release" "$SCRATCH/installer.exe" "$v" "" "$KEY" 2>"$SCRATCH/err")
    rc=$?
    if [ $rc -ne 2 ] || [ -n "$out" ] || ! grep -q "four dotted parts of one digit each" "$SCRATCH/err"; then
        fail "tools/sign-release '$v': expected exit 2, the refusal and no output (exit $rc)"; cat "$SCRATCH/err"
    else echo "ok   tools/sign-release refuses '$v'"; fi
done

# What they take: the signed text verifies with the key's public half.
for v in 2.0.1.0 9.9.9.9 0.0.0.0; do
    out=$("$SRC/tools/sign-release" "$SCRATCH/installer.exe" "$v" "1990-2005" "$KEY")
    rc=$?
    sha=$(sha256sum "$SCRATCH/installer.exe" | cut -d' ' -f1)
    sig=$(tr -d '\r' <<<"$out" | sed -n 's/^signature=//p')
    openssl ec -in "$KEY" -pubout -out "$SCRATCH/pub.pem" 2>/dev/null
    base64 -d <<<"$sig" >"$SCRATCH/sig.der"
    if [ $rc -ne 0 ] || ! tr -d '\r' <<<"$out" | grep -qx "currentversion=$v" ||
        ! printf '%s\n%s\n%s' "$v" "1990-2005" "$sha" |
            openssl dgst -sha256 -verify "$SCRATCH/pub.pem" -signature "$SCRATCH/sig.der" >/dev/null; then
        fail "tools/sign-release '$v': expected a verifying version file (exit $rc)"; echo "$out"
    else echo "ok   tools/sign-release signs '$v'"; fi
done
out=$(cmake --preset release -S "$SRC" -B "$SCRATCH/cfg-ok" -DTARNLET_VERSION=9.9.9.9 \
    -DTARNLET_UPDATE_PUBKEY="$BASE_POINT" 2>&1)
rc=$?
if [ $rc -ne 0 ]; then fail "configure 9.9.9.9: refused"; echo "$out" | tail -5
elif ! grep -q '#define TARNLET_VERSION_NUMBER 9999' "$SCRATCH/cfg-ok/generated/build_config.h"; then
    fail "configure 9.9.9.9: LAUNCHER_VERSION is not 9999"; grep VERSION "$SCRATCH/cfg-ok/generated/build_config.h"
else echo "ok   configure takes 9.9.9.9 as 9999"; fi
rm -rf "$SCRATCH"
exit $((failures > 0))
