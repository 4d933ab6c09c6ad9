#!/usr/bin/env bash
# Checks Authenticode signatures against a certificate:
#   verify-authenticode.sh CERT.pem FILE...
# Each file must verify, and a copy with one byte changed must not.
set -euo pipefail
cert=$1
shift
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for f in "$@"; do
    if ! osslsigncode verify -CAfile "$cert" -in "$f" >"$tmp/out" 2>&1; then
        cat "$tmp/out"
        echo "FAIL: $f does not verify" >&2
        exit 1
    fi
    grep -q '^Signature verification: ok' "$tmp/out" || { cat "$tmp/out"; echo "FAIL: $f" >&2; exit 1; }
    echo "ok: $f"
    # A byte of the code section changed (at 1 KiB: past the headers) breaks the digest.
    cp "$f" "$tmp/tampered"
    printf '\x5a' | dd of="$tmp/tampered" bs=1 seek=1024 conv=notrunc status=none
    if osslsigncode verify -CAfile "$cert" -in "$tmp/tampered" >/dev/null 2>&1; then
        echo "FAIL: a changed copy of $f still verifies" >&2
        exit 1
    fi
done
