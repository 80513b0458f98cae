# Shared by scripts/demo and scripts/test: install what the build needs on a
# Debian machine, then configure and build into the folder given.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# What building the program needs, and all that scripts/demo installs.
DEMO_PACKAGES=(g++ cmake ninja-build pkg-config libftdi1-dev libedit-dev
    nlohmann-json3-dev)
# What the tests need besides (scripts/test, scripts/fuzz): GoogleTest,
# gdb-multiarch as the debugger, tshark to decode USB captures, binutils (ld
# and objcopy write the image readers' reference files), the Windows build
# and wine to run its tests, clang and its libFuzzer runtime; help2man for the
# man page, bash-completion to load the completion script as users do,
# dpkg-dev (dpkg-shlibdeps) for the .deb's library dependencies.
TEST_PACKAGES=(googletest libgtest-dev libgmock-dev gdb-multiarch tshark binutils
    g++-mingw-w64-x86-64-posix wine wine64
    clang libclang-rt-14-dev
    help2man bash-completion dpkg-dev)

# install_packages [--minimal] PACKAGE...: installs those not installed yet
# (--minimal: without the packages they only recommend).
install_packages() {
    local apt_options=()
    if [ "${1:-}" = "--minimal" ]; then
        apt_options+=(--no-install-recommends)
        shift
    fi
    local missing=()
    for p in "$@"; do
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
    if [[ " ${missing[*]} " == *" tshark "* ]]; then
        echo "wireshark-common wireshark-common/install-setuid boolean false" | $sudo debconf-set-selections
    fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${apt_options[@]}" "${missing[@]}"
}

# build DIR [cmake options...]
build() {
    local dir=$1; shift
    cmake -S "$ROOT" -B "$ROOT/$dir" -G Ninja "$@" >/dev/null
    cmake --build "$ROOT/$dir"
}

# build_program DIR [cmake options...]: the program alone, without tests or
# benchmarks.
build_program() {
    local dir=$1; shift
    cmake -S "$ROOT" -B "$ROOT/$dir" -G Ninja -DWEXEL_TESTS=OFF "$@" >/dev/null
    cmake --build "$ROOT/$dir" --target wexelman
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
