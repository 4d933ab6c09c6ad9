# Shared by scripts/run and scripts/test: packages, the Wine prefix, the display
# and the local test site.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SITE_PORT=8731
SITE_TLS_PORT=8732
SITE_UNTRUSTED_PORT=8733

# Debian packages the build, the tests and the run need.
PACKAGES=(cmake ninja-build g++-mingw-w64-i686-posix mingw-w64-tools
          wine wine32:i386 wine64 xvfb xauth googletest python3
          fonts-wqy-microhei imagemagick openssl iproute2 util-linux xdotool
          clang libclang-rt-14-dev libssl-dev libicu-dev nsis osslsigncode nodejs)

ensure_packages() {
    local missing=() p
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    # A python3 of another origin (pyenv, say) serves as well as Debian's.
    if command -v python3 >/dev/null; then
        missing=("${missing[@]/python3}")
    fi
    local need=()
    for p in "${missing[@]}"; do [ -n "$p" ] && need+=("$p"); done
    [ ${#need[@]} -eq 0 ] && return 0
    local cmd="dpkg --add-architecture i386 && apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y ${need[*]}"
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${need[*]}"
        sh -c "$cmd" || { echo "package installation failed" >&2; exit 1; }
    else
        echo "Missing packages: ${need[*]}" >&2
        echo "Install them with:" >&2
        echo "  sudo sh -c '$cmd'" >&2
        exit 1
    fi
}

# Runs the calling script again inside a network namespace of its own, whose
# loopback holds the test site's fixed ports: another run on this machine (a second
# checkout, say) has its own. Where no namespace can be made (not root), the
# run shares the machine's loopback and start_site reports a port in use.
# The namespace also gets an Ethernet adapter (a veth pair, where the kernel has it),
# so that the machine fingerprint has a MAC part to be checked, and mounts of its
# own, so that a test can put the data folder on a small or read-only file system
# (tests/tools/on-own-disk) without the machine seeing it.
# No PID namespace: an Xvfb inside one would take a lock file of a display outside
# it (the caller's, another run's) for a stale one, and that display's socket with it.
enter_private_network() {
    [ -n "${TARNLET_NETNS:-}" ] && return 0
    [ "$(id -u)" -eq 0 ] || return 0
    unshare --net --mount true 2>/dev/null || return 0
    export TARNLET_NETNS=1
    exec unshare --net --mount --propagation private bash -c 'ip link set lo up &&
        { ip link add tarnlet0 type veth peer name tarnlet1 && ip addr add 10.231.0.1/24 dev tarnlet0 &&
          ip link set tarnlet0 up && ip link set tarnlet1 up; } 2>/dev/null
        exec bash "$@"' bash "$@"
}

# A private network cannot reach the caller's display by its abstract socket (":N"
# tries that first, and it belongs to the caller's network), but it sees the socket
# file: a local display becomes unix:N. False for a display reached over the network
# (ssh's localhost:10, say), which only the caller's network reaches.
reach_display_by_file() {
    [ -n "${DISPLAY:-}" ] || return 0
    local rest n
    case "$DISPLAY" in
    :[0-9]* | unix:[0-9]*) rest=${DISPLAY#*:} ;;
    *) return 1 ;;
    esac
    n=${rest%%.*}
    [ -S "/tmp/.X11-unix/X$n" ] || return 1
    export DISPLAY="unix:$rest"
}

build_dev() {
    cmake --preset dev >/dev/null && cmake --build --preset dev
}

# Ends the process a killed earlier run left behind, by the pid file it wrote, when
# that pid still runs the program named $2 (a recycled pid belongs to someone else).
end_previous() {
    local pidfile="$1" program="$2" pid
    [ -f "$pidfile" ] || return 0
    pid=$(cat "$pidfile" 2>/dev/null || true)
    rm -f "$pidfile"
    [ -n "$pid" ] || return 0
    if { tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null | grep -q -- "$program"; then
        kill "$pid" 2>/dev/null || true
        local i
        for i in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
    fi
}

CLEANUP=()
cleanup() {
    local i
    for ((i = ${#CLEANUP[@]} - 1; i >= 0; i--)); do eval "${CLEANUP[$i]}" >/dev/null 2>&1 || true; done
}
trap cleanup EXIT
# Handled, so that an interrupted run still ends what it started.
trap 'exit 130' INT
trap 'exit 143' TERM

# A display: the caller's, or a fresh Xvfb. Xvfb picks the number itself (-displayfd),
# taking the first one whose lock file it can create, so two runs never share one.
# With $1, a folder, the Xvfb a killed earlier run left there is ended first.
ensure_display() {
    if [ -n "${DISPLAY:-}" ] && [ -z "${TARNLET_XVFB:-}" ]; then return 0; fi
    local dir="${1:-}" numberfile
    if [ -n "$dir" ]; then
        end_previous "$dir/xvfb.pid" Xvfb
        numberfile="$dir/xvfb.display"
    else
        numberfile=$(mktemp)
    fi
    : >"$numberfile"
    Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp 3>"$numberfile" >/dev/null 2>&1 &
    local pid=$!
    CLEANUP+=("kill $pid")
    [ -n "$dir" ] && echo "$pid" >"$dir/xvfb.pid"
    local i n=""
    for i in $(seq 1 100); do
        n=$(head -n 1 "$numberfile" 2>/dev/null || true)
        if [ -n "$n" ] && [ -e "/tmp/.X11-unix/X$n" ]; then
            export DISPLAY=":$n"
            return 0
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "Xvfb did not start" >&2
    exit 1
}

# The MB free on the disk that holds $1.
free_mb() {
    df -Pm "$1" | awk 'NR==2 {print $4}'
}

# A Wine prefix at $1 (made fresh when $2 is "fresh") with a persistent server,
# booted before anything else starts so that Wine's services never inherit the
# pipes of ctest or of the caller.
start_wine() {
    export WINEPREFIX="$1"
    export WINEDEBUG="${TARNLET_WINEDEBUG:--all}"
    # No .desktop files in the Unix home for the shortcuts an installer makes.
    export WINEDLLOVERRIDES="winemenubuilder.exe=d"
    # Debian's wineserver wrapper puts -p0 in front of our arguments, which makes
    # the server (and Wine's services with it) quit whenever no program runs; call
    # the server itself so that it stays.
    local server=wineserver
    for server in /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver32 wineserver; do
        command -v "$server" >/dev/null && break
    done
    # A killed earlier run may have left its server (and its programs) running. Wine
    # finds a prefix's server by the folder's identity, so end it while the folder is
    # still there.
    if [ -d "$WINEPREFIX" ]; then
        "$server" -k >/dev/null 2>&1 || true
        "$server" -w >/dev/null 2>&1 || true
    fi
    if [ "${2:-}" = fresh ]; then rm -rf "$WINEPREFIX"; fi
    mkdir -p "$WINEPREFIX"
    "$server" -p </dev/null >/dev/null 2>&1 || { echo "wineserver did not start for $WINEPREFIX" >&2; exit 1; }
    # Ending the server ends its programs, but a service that Wine was starting just then
    # can stay, without a server, for good (a winedevice.exe, seen after whole runs):
    # once the server is gone, what is left of the prefix is ended too.
    CLEANUP+=("WINEPREFIX='$WINEPREFIX' '$server' -k; python3 '$ROOT/tests/tools/left-behind' --wait 5 --end '$WINEPREFIX'")
    # No Mono or Gecko download prompts while booting.
    local rc=0
    WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" wine wineboot -i </dev/null >"$WINEPREFIX.boot.log" 2>&1 || rc=$?
    if [ "$rc" -ne 0 ]; then
        # A full disk is the usual cause (Wine then exits with 53 and cannot load
        # kernel32); a booted prefix takes about 600 MB.
        echo "wineboot -i failed with $rc for $WINEPREFIX ($(free_mb "$WINEPREFIX") MB free on its disk); its output:" >&2
        tail -n 20 "$WINEPREFIX.boot.log" >&2
        exit 1
    fi
    # A new prefix links Desktop, Documents and the like to the Unix home; the
    # installer's shortcuts belong in the prefix.
    local link
    for link in "$WINEPREFIX"/drive_c/users/*/{Desktop,Documents,Downloads,Music,Pictures,Videos}; do
        if [ -L "$link" ]; then rm -f "$link" && mkdir -p "$link"; fi
    done
    # A first boot can leave two service managers behind, and then COM's RPC
    # service never starts; begin again on the booted prefix.
    "$server" -k >/dev/null 2>&1 || true
    "$server" -w >/dev/null 2>&1 || true
    "$server" -p </dev/null >/dev/null 2>&1 || { echo "wineserver did not start again for $WINEPREFIX" >&2; exit 1; }
    # The skin's face name mapped to the CJK font installed above, and X11 settings.
    iconv -f UTF-8 -t UTF-16 "$ROOT/tests/tools/prefix.reg" >"$WINEPREFIX/drive_c/prefix.reg"
    wine regedit /S 'C:\prefix.reg' </dev/null >"$WINEPREFIX.regedit.log" 2>&1 || rc=$?
    if [ "$rc" -ne 0 ]; then
        echo "regedit of tests/tools/prefix.reg failed with $rc for $WINEPREFIX; its output:" >&2
        tail -n 20 "$WINEPREFIX.regedit.log" >&2
        exit 1
    fi
    # Start the desktop and the RPC service now, outside any caller's pipes.
    wine "$ROOT/build/dev/bin/tdriver.exe" warmup </dev/null >/dev/null 2>&1 || true
    # Wine's desktop process quits with the last window and costs seconds to start
    # again; one hidden window keeps it for the whole run.
    wine "$ROOT/build/dev/bin/tdriver.exe" hold </dev/null >/dev/null 2>&1 &
    CLEANUP+=("kill $!")
}

# Certificates for the site's TLS ports, in $1: a test CA and a server certificate
# it issued for 127.0.0.1 (the tests trust the CA), and a self-signed one nobody trusts.
# The address is also a DNS name in the certificate: Wine matches only DNS names.
# RSA keys: Wine's certificate check fails an ECDSA signature whose r or s has a
# leading zero byte (1 in 256 each), so fresh P-256 certificates broke about one run
# in 64; an RSA signature always has the modulus's length.
make_site_certs() {
    local dir="$1"
    rm -rf "$dir"
    mkdir -p "$dir"
    openssl req -x509 -newkey rsa:2048 -nodes -days 3650 \
        -subj "/CN=Tarnlet Test CA" -keyout "$dir/ca.key" -out "$dir/ca.pem" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
        -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null
    printf 'subjectAltName=IP:127.0.0.1,DNS:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$dir/server.ext"
    openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
        -days 3650 -extfile "$dir/server.ext" -out "$dir/server.pem" 2>/dev/null
    openssl x509 -in "$dir/ca.pem" -outform DER -out "$dir/ca.der"
    openssl req -x509 -newkey rsa:2048 -nodes -days 3650 \
        -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1,DNS:127.0.0.1" \
        -keyout "$dir/untrusted.key" -out "$dir/untrusted.pem" 2>/dev/null
}

# The local test site on 127.0.0.1:$SITE_PORT (TLS with the test CA on
# $SITE_TLS_PORT, with an untrusted certificate on $SITE_UNTRUSTED_PORT); its
# request log is $1, the files it serves are in $1.files.
start_site() {
    local log="$1" ready="$1.ready" certs="$1.certs"
    : >"$log"
    rm -f "$ready"
    make_site_certs "$certs"
    export TARNLET_SITE_FILES="$log.files"
    export TARNLET_TEST_CA="$certs/ca.der"
    rm -rf "$TARNLET_SITE_FILES"
    mkdir -p "$TARNLET_SITE_FILES"
    end_previous "$log.pid" server.py
    python3 "$ROOT/tests/site/server.py" --port "$SITE_PORT" --log "$log" --ready "$ready" \
        --files "$TARNLET_SITE_FILES" \
        --tls "$SITE_TLS_PORT:$certs/server.pem:$certs/server.key" \
        --tls "$SITE_UNTRUSTED_PORT:$certs/untrusted.pem:$certs/untrusted.key" </dev/null >/dev/null 2>&1 &
    local pid=$!
    CLEANUP+=("kill $pid")
    echo "$pid" >"$log.pid"
    local i
    for i in $(seq 1 100); do
        [ -e "$ready" ] && return 0
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "the test site did not start (is port $SITE_PORT in use?)" >&2
    exit 1
}
