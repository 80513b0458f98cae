#!/usr/bin/env bash
# The installed completion script as bash-completion loads it (from its
# completions folder, on the first Tab after "wexelman"), then each line
# below completed as bash would: the replies for the word being typed, the
# part after its last word-break character (':', '=').
#   completion_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
DESTDIR=$work/dest cmake --install "$build" --prefix /usr >/dev/null
mkdir -p "$work/files/images"
touch "$work/files/image.bin" "$work/files/other.txt"

# LINE|REPLIES (sorted, blank-separated): commands, aliases in any case,
# targets, options only before the commands, --probe's chips and keys, file
# names only where the usage names a file.
cases='wexelman -flash_f|-flash_fileread -flash_filewrite
wexelman -target tovra2 -proc_read_|-proc_read_all_regs -proc_read_reg
wexelman help flash_e|flash_erase flash_eraseall
wexelman -help veri|verify
wexelman --q|--quiet
wexelman --batch --v|--version
wexelman -target tovra2 --q|
wexelman -target tov|tovra tovra2
wexelman -TA q|qm512
wexelman --probe |ftdi ftdi:serial= sim sim:
wexelman --probe sim:tov|tovra, tovra2,
wexelman --probe sim:tovra2,flash_b|tovra2,flash_busy=
wexelman --probe=sim:k|kolt, kolt_xfer_us=
wexelman --probe sim:dummy|
wexelman -flash_filewrite 0 ima|image.bin images
wexelman -FFW 0 o|other.txt
wexelman -flash_filewrite ima|
wexelman -fileread 0 16 o|other.txt
wexelman -runscript i|image.bin images
wexelman -load o|other.txt
wexelman -readw o|'

export BASH_COMPLETION_USER_DIR=$work/dest/usr/share/bash-completion
cd "$work/files"
CASES=$cases bash --norc --noprofile <<'SCRIPT'
set -u
source /usr/share/bash-completion/bash_completion
__load_completion wexelman || { echo "FAIL: bash-completion did not load the script"; exit 1; }
complete -p wexelman | grep -q -- "-F _wexelman" || { echo "FAIL: $(complete -p wexelman)"; exit 1; }
failures=0
while IFS='|' read -r line expected; do
    COMP_LINE=$line
    COMP_POINT=${#line}
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _wexelman wexelman "${COMP_WORDS[COMP_CWORD]}" ""
    got=$(printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " ")
    got=${got% }
    ((${#COMPREPLY[@]})) || got=""
    if [[ $got != "$expected" ]]; then
        echo "FAIL: \"$line\" completed to \"$got\", not \"$expected\""
        failures=$((failures + 1))
    fi
done <<<"$CASES"
exit $((failures > 0))
SCRIPT
