#!/usr/bin/env bash
# cmake --install into a temporary DESTDIR: exactly the program, the udev
# rule, the completion script and the man page (when help2man built one),
# under /usr and under /usr/local (where udev reads no rules, which the
# install says); the installed program runs; the man page names every
# command `help` lists and every option --help lists.
#   install_test.sh BUILD_DIR SOURCE_DIR MAN(0/1)
set -euo pipefail
build=$1 source=$2 man=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

for prefix in /usr /usr/local; do
    root=$work/dest${prefix//\//-}
    DESTDIR=$root cmake --install "$build" --prefix "$prefix" >"$work/log"
    expected="bin/wexelman
lib/udev/rules.d/60-wexel-probe.rules
share/bash-completion/completions/wexelman"
    [ "$man" = 1 ] && expected+=$'\nshare/man/man1/wexelman.1'
    actual=$(cd "$root$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)
    others=$(cd "$root" && find . -type f -o -type l | grep -v "^\.$prefix/" || true)
    [ "$actual" = "$expected" ] || fail "installed under $prefix:"$'\n'"$actual"$'\n'"expected:"$'\n'"$expected"
    [ -z "$others" ] || fail "installed outside $prefix: $others"
    [ -x "$root$prefix/bin/wexelman" ] || fail "$prefix/bin/wexelman is not executable"
    cmp -s "$source/udev/60-wexel-probe.rules" "$root$prefix/lib/udev/rules.d/60-wexel-probe.rules" ||
        fail "the installed udev rule differs from udev/60-wexel-probe.rules"
    said=$(grep -c "udev reads no rules from $prefix/lib/udev/rules.d" "$work/log" || true)
    want=$([ "$prefix" = /usr/local ] && echo 1 || echo 0)
    [ "$said" = "$want" ] || fail "under $prefix the install said the udev note $said times, not $want"
done

bin=$work/dest-usr/usr/bin/wexelman
version=$("$bin" --version 2>&1) || fail "the installed wexelman --version failed: $version"
[[ $version == "WexelMan "* ]] || fail "the installed wexelman --version: $version"

if [ "$man" = 1 ]; then
    page=$work/dest-usr/usr/share/man/man1/wexelman.1
    for section in NAME SYNOPSIS DESCRIPTION COMMANDS FILES; do
        grep -q "^\.SH $section" "$page" || fail "the man page has no $section section"
    done
    # The rows as the program itself lists them: "NAME, ALIAS<tab>"USAGE"".
    commands=$(WEXEL_PROBE=sim "$bin" --batch help | grep -v '^\s' | sed -n 's/^\([a-z_0-9]*\), .*/\1/p')
    [ "$(wc -l <<<"$commands")" -gt 40 ] || fail "help listed only: $commands"
    for command in $commands; do
        grep -q "^\\\\fB$command\\\\fR" "$page" || fail "the man page has no entry for $command"
    done
    options=$("$bin" --help | sed -n 's/^  \(--[a-z-]*\).*/\1/p')
    [ -n "$options" ] || fail "--help listed no options"
    for option in $options; do
        grep -qF "\\fB${option//-/\\-}\\fR" "$page" || fail "the man page has no option $option"
    done
fi
exit $((failures > 0))
