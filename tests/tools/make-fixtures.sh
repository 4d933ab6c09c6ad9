#!/usr/bin/env bash
# Signed version files for the upgrade tests, for the test installer INSTALLER:
#   make-fixtures.sh INSTALLER OUTDIR
# signed.ini      2.0.0.1 for every launcher, signed with the dev preset's test key
# signed-2002.ini 2.0.0.2 for every launcher, signed with the same key
# other-key.ini   2.0.0.1, signed with a key the launcher does not know
# signed-20010.ini 2.0.0.10 for INSTALLER, signed with the test key as a signing tool
#                 that let a two-digit part through would have signed it
# not-a-program.exe and signed-nonprogram.ini: a text file, signed as the 2.0.0.1
#                 installer with the test key
set -euo pipefail
installer=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
key="$root/tests/keys/update-test-key.pem"
mkdir -p "$out"
"$root/tools/sign-release" "$installer" 2.0.0.1 "" "$key" >"$out/signed.ini"
"$root/tools/sign-release" "$installer" 2.0.0.2 "" "$key" >"$out/signed-2002.ini"
[ -e "$out/other-key.pem" ] || openssl ecparam -name prime256v1 -genkey -noout -out "$out/other-key.pem"
"$root/tools/sign-release" "$installer" 2.0.0.1 "" "$out/other-key.pem" >"$out/other-key.ini"

# The release tools refuse such a version; this is the file they would have written.
sha=$(sha256sum "$installer" | cut -d' ' -f1)
signature=$(printf '%s\n%s\n%s' 2.0.0.10 "" "$sha" | openssl dgst -sha256 -sign "$key" | base64 -w0)
printf '[version]\r\ncurrentversion=2.0.0.10\r\nupgraderange=\r\ninstallersha256=%s\r\nsignature=%s\r\n' \
    "$sha" "$signature" >"$out/signed-20010.ini"

printf 'This is a text file, not a program.\r\n' >"$out/not-a-program.exe"
"$root/tools/sign-release" "$out/not-a-program.exe" 2.0.0.1 "" "$key" >"$out/signed-nonprogram.ini"
