#!/usr/bin/env bash
# Signed version files for the upgrade tests, for the test installer INSTALLER:
#   make-fixtures.sh INSTALLER OUTDIR
# signed.ini     2.0.0.1 for every launcher, signed with the dev preset's test key
# signed-2002.ini 2.0.0.2 for every launcher, signed with the same key
# other-key.ini  2.0.0.1, signed with a key the launcher does not know
set -euo pipefail
installer=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
mkdir -p "$out"
"$root/tools/sign-release" "$installer" 2.0.0.1 "" "$root/tests/keys/update-test-key.pem" >"$out/signed.ini"
"$root/tools/sign-release" "$installer" 2.0.0.2 "" "$root/tests/keys/update-test-key.pem" >"$out/signed-2002.ini"
[ -e "$out/other-key.pem" ] || openssl ecparam -name prime256v1 -genkey -noout -out "$out/other-key.pem"
"$root/tools/sign-release" "$installer" 2.0.0.1 "" "$out/other-key.pem" >"$out/other-key.ini"
