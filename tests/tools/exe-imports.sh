#!/usr/bin/env bash
# The DLLs the exe imports, which load before its first window: exactly those that
# window needs: shell32 for the data folder, which holds the settings the window is
# made from. The others (COM and OLE, CNG, the IP Helper, WinINet, urlmon, oleaut32)
# load on first use, COM once the login window exists.
set -euo pipefail
EXE="$1"
expected="advapi32.dll gdi32.dll kernel32.dll msvcrt.dll shell32.dll user32.dll"
actual=$(i686-w64-mingw32-objdump -p "$EXE" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ' | sed 's/ $//')
if [ "$actual" != "$expected" ]; then
    echo "FAIL: $EXE imports: $actual" >&2
    echo "expected:     $expected" >&2
    exit 1
fi
echo "imports: $actual"
