#!/usr/bin/env bash
# cpack -G DEB: the .deb holds what cmake --install puts under /usr, depends
# on the libraries the program links, and its maintainer scripts reload
# udev's rules where a udev daemon answers and do nothing (successfully)
# where udevadm is missing or no daemon runs (a container).
#   deb_test.sh BUILD_DIR MAN(0/1)
set -euo pipefail
build=$1 man=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" ||
    { cat "$work/cpack.log" >&2; exit 1; }
deb=$(echo "$work"/out/wexelman_*.deb)
[ -f "$deb" ] || { echo "FAIL: no .deb in $(ls "$work/out")" >&2; exit 1; }

expected="./usr/bin/wexelman
./usr/lib/udev/rules.d/60-wexel-probe.rules
./usr/share/bash-completion/completions/wexelman"
[ "$man" = 1 ] && expected+=$'\n./usr/share/man/man1/wexelman.1'
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)
[ "$files" = "$expected" ] || fail "the .deb holds:"$'\n'"$files"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libftdi1 libc6 libstdc++6; do
    [[ $depends == *"$library"* ]] || fail "Depends: $depends (no $library)"
done

dpkg-deb -e "$deb" "$work/control"
mkdir -p "$work/udev-ok" "$work/udev-down" "$work/none"
# A udevadm that logs its calls; "down" answers no ping, as with no daemon.
for state in ok down; do
    cat >"$work/udev-$state/udevadm" <<FAKE
#!/bin/sh
echo "\$*" >>"$work/calls"
[ "$state" = ok ] || [ "\$*" != "control --ping" ]
FAKE
    chmod +x "$work/udev-$state/udevadm"
done
reload="control --ping
control --reload-rules
trigger --subsystem-match=usb --attr-match=idVendor=0403"
# SCRIPT ARGUMENT UDEVADM (ok, down, none: no udevadm) EXPECTED-CALLS
run_case() {
    : >"$work/calls"
    local out status=0
    out=$(PATH="$work/udev-$3" /bin/sh "$work/control/$1" "$2" 2>&1) || status=$?
    [ $status = 0 ] || fail "$1 $2 with udevadm $3: status $status: $out"
    [ -z "$out" ] || fail "$1 $2 with udevadm $3 printed: $out"
    [ "$(cat "$work/calls")" = "$4" ] || fail "$1 $2 with udevadm $3 called:"$'\n'"$(cat "$work/calls")"
}
run_case postinst configure ok "$reload"
run_case postinst configure down "control --ping"
run_case postinst configure none ""
run_case postrm remove ok "$reload"
run_case postrm purge down "control --ping"
run_case postrm upgrade ok ""
run_case postrm remove none ""
[ -x "$work/control/postinst" ] && [ -x "$work/control/postrm" ] || fail "the scripts are not executable"
exit $((failures > 0))
