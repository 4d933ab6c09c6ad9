#!/usr/bin/env bash
# Configures the sources with the release preset's options in scratch folders and
# checks what the update key settings let through: a release refuses the committed
# test key and anything that is not the base64 of a 65-byte uncompressed P-256
# point; a build without a key configures with a warning that names the setting.
#   configure-keys.sh <source folder> <scratch folder>
set -uo pipefail
SRC="$1"
SCRATCH="$2"
rm -rf "$SCRATCH"
mkdir -p "$SCRATCH"
failures=0

b64() { python3 -c "import base64,sys; print(base64.b64encode(bytes.fromhex(sys.argv[1])).decode())" "$1"; }
# The P-256 base point: a valid point that is nobody's test key.
GX=6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296
GY=4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5
TEST_KEY=$(tr -d ' \r\n' <"$SRC/tests/keys/update-test-key.pub.b64")

# name | expected: "ok" or a text the refusal must contain | extra cmake arguments
check() {
    local name="$1" expect="$2"; shift 2
    local out rc
    out=$(cmake --preset release -S "$SRC" -B "$SCRATCH/$name" "$@" 2>&1)
    rc=$?
    if [ "$expect" = ok ]; then
        if [ $rc -ne 0 ]; then echo "FAIL $name: configure failed"; echo "$out"; failures=$((failures + 1)); return; fi
    elif [ $rc -eq 0 ] || ! grep -q -- "$expect" <<<"$(tr -s ' \n' ' ' <<<"$out")"; then
        echo "FAIL $name: expected a refusal with '$expect' (exit $rc)"; echo "$out"; failures=$((failures + 1)); return
    fi
    echo "ok   $name"
    LAST_OUT="$out"
}

check test-key "the test key of tests/keys/" -DTARNLET_UPDATE_PUBKEY="$TEST_KEY"
check test-key-padded "the test key of tests/keys/" "-DTARNLET_UPDATE_PUBKEY= $TEST_KEY "
check not-base64 "is not a valid key" -DTARNLET_UPDATE_PUBKEY="not a key!"
check short "is not a valid key" -DTARNLET_UPDATE_PUBKEY=AAAA
check compressed "is not a valid key" -DTARNLET_UPDATE_PUBKEY="$(b64 02$GX)"
check wrong-first-byte "is not a valid key" -DTARNLET_UPDATE_PUBKEY="$(b64 05$GX$GY)"
check one-byte-short "is not a valid key" -DTARNLET_UPDATE_PUBKEY="$(b64 04$GX${GY:0:62})"
check one-byte-long "is not a valid key" -DTARNLET_UPDATE_PUBKEY="$(b64 04$GX${GY}00)"
check no-padding "is not a valid key" -DTARNLET_UPDATE_PUBKEY="$(b64 04$GX$GY | tr -d =)"
check missing "TARNLET_UPDATE_PUBKEY is required" -DTARNLET_UPDATE_PUBKEY=
check base-point ok -DTARNLET_UPDATE_PUBKEY="$(b64 04$GX$GY)"
if grep -q "can never offer an upgrade" <<<"$LAST_OUT"; then
    echo "FAIL base-point: warned of a missing key"; failures=$((failures + 1))
fi
# A release build honours none of the tests' switches (a save held back, a fault).
check test-hooks "A release build honours no test switches" -DTARNLET_UPDATE_PUBKEY="$(b64 04$GX$GY)" -DTARNLET_TEST_HOOKS=ON
check no-key-not-release ok -DTARNLET_REQUIRE_UPDATE_KEY=OFF -DTARNLET_UPDATE_PUBKEY=
if ! grep -q "TARNLET_UPDATE_PUBKEY is not set: this build can never offer an upgrade" <<<"$(tr -s ' \n' ' ' <<<"$LAST_OUT")"; then
    echo "FAIL no-key-not-release: no warning naming TARNLET_UPDATE_PUBKEY"; echo "$LAST_OUT"; failures=$((failures + 1))
fi
rm -rf "$SCRATCH"
exit $((failures > 0))
