# Shared by scripts/demo and scripts/test: install what the build needs on a
# Debian machine, then configure and build into the folder given.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
PACKAGES=(cmake ninja-build g++ pkg-config libftdi1-dev googletest libgtest-dev libgmock-dev libedit-dev gdb-multiarch tshark
    # ld and objcopy write the reference files of the image readers' tests.
    binutils
    # The Windows build, and wine to run its tests.
    g++-mingw-w64-x86-64-posix wine wine64
    # The fuzz targets (scripts/fuzz): clang and its libFuzzer runtime.
    clang libclang-rt-14-dev)

install_packages() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "need root or sudo to install ${missing[*]}" >&2; exit 1; }
        sudo="sudo"
    fi
    # tshark asks whether non-root users may capture; answer no without a prompt.
    echo "wireshark-common wireshark-common/install-setuid boolean false" | $sudo debconf-set-selections
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

# build DIR [cmake options...]
build() {
    local dir=$1; shift
    cmake -S "$ROOT" -B "$ROOT/$dir" -G Ninja "$@" >/dev/null
    cmake --build "$ROOT/$dir"
}

# run_under_wine DIR COMMAND...: runs the command with a wine prefix of its
# own in DIR/wine-prefix and one wine server for all of it, started first
# (each wine program would otherwise start one, which costs seconds) and
# stopped after, whatever the command's result.
run_under_wine() {
    local dir=$1; shift
    export WINEPREFIX="$dir/wine-prefix" WINEDEBUG=-all
    # No Mono or Gecko: the tests run console programs only, and their
    # installers would ask.
    export WINEDLLOVERRIDES="mscoree,mshtml="
    mkdir -p "$WINEPREFIX"
    wineserver -k 2>/dev/null || true
    wineserver -p
    wineboot -i >/dev/null 2>&1
    local status=0
    "$@" || status=$?
    wineserver -k || true
    wineserver -w || true
    return $status
}
