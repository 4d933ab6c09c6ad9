#!/usr/bin/env bash
# The build's Windows definitions hold every API to Windows 7 SP1: a call that a
# later Windows brought fails to compile, its Windows 7 neighbour in the same
# header compiles. One pair per guard the headers use (_WIN32_WINNT, WINVER,
# NTDDI_VERSION), so a definition that is dropped or raised fails its row.
#   windows-floor.sh COMPILER DEFINITION...
set -uo pipefail
compiler=$1
shift
flags=()
for d in "$@"; do flags+=("-D$d"); done

compiles() {  # the body of a function, after #include <windows.h> and <bcrypt.h>
    printf '#include <windows.h>\n#include <bcrypt.h>\nvoid probe() { %s; }\n' "$1" |
        "$compiler" "${flags[@]}" -fsyntax-only -x c++ - 2>/dev/null
}

failed=0
# guard | Windows 7 | Windows 8
while IFS='|' read -r guard old new; do
    if ! compiles "$old"; then
        echo "FAIL ($guard): a Windows 7 API does not compile: $old"
        failed=1
    fi
    if compiles "$new"; then
        echo "FAIL ($guard): a Windows 8 API compiles: $new"
        failed=1
    fi
done <<'TABLE'
_WIN32_WINNT|GetActiveProcessorCount(ALL_PROCESSOR_GROUPS)|CreateFile2(L"x", GENERIC_READ, 0, OPEN_EXISTING, nullptr)
WINVER|RegisterTouchWindow(nullptr, 0)|POINTER_INPUT_TYPE t; GetPointerType(0, &t)
NTDDI_VERSION|ULONG k = KDF_ALGORITHMID; (void)k|ULONG k = KDF_SALT; (void)k
TABLE
[ $failed = 0 ] && echo "Windows 7 APIs compile, Windows 8 ones do not"
exit $failed
