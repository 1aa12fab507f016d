#!/bin/sh
# Runs sorvik on each sample beside this script and shows the text before
# and after, in UTF-8 on the terminal.
#
#   examples/demo.sh [path/to/sorvik]
#
# Without an argument it uses build/sorvik of the source tree, or else the
# sorvik found on PATH.  The samples are Shift_JIS; iconv converts what is
# shown, and tr drops the CR that sorvik writes before every newline.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
if [ $# -ge 1 ]; then
    bin=$1
elif [ -x "$here/../build/sorvik" ]; then
    bin=$here/../build/sorvik
elif command -v sorvik >/dev/null 2>&1; then
    bin=$(command -v sorvik)
else
    echo "demo.sh: no sorvik binary: build it (cmake --build build) or name it" >&2
    exit 1
fi
if [ ! -x "$bin" ]; then
    echo "demo.sh: $bin: not an executable" >&2
    exit 1
fi
case $bin in
/*) ;;
*/*) bin=$(pwd)/$bin ;;
esac
# the samples are named from their own folder, as the commands show them
cd "$here"

# the same seed every time, so the demo shows the same choices
seed=7

show() {
    iconv -f SHIFT_JIS -t UTF-8 | tr -d '\r'
}

run() {
    title=$1
    input=$2
    shift 2
    printf '== %s\n' "$title"
    printf -- '-- before: %s\n' "$input"
    show < "$input"
    printf -- '-- after: sorvik %s %s\n' "$*" "$input"
    "$bin" "$@" "$input" | show
    printf '\n'
}

run "plain text" sample.txt -u$seed -f sample.dic
run "plain text, another seed" sample.txt -u8 -f sample.dic

if [ -f sample.html ]; then
    dict=sample.dic
    [ -f page.dic ] && dict=page.dic
    # seed 1 gives the readings that the README shows
    run "HTML page, ruby markup" sample.html -h -r -u1 -f "$dict"
fi
