#!/bin/sh
# Lints a manual page with every checker at hand; any warning fails.
# A page holding text beyond ASCII (raw UTF-8 or \[uXXXX] escapes) must be
# valid UTF-8 and is set by groff for a Unicode device; an ASCII page keeps
# groff's default device.  Exits 77 (skipped) when neither groff nor
# mandoc is installed.
page=$1
[ -r "$page" ] || { echo "cannot read $page"; exit 1; }
ran=0
status=0
device=
if LC_ALL=C grep -q "$(printf '[\200-\377]')" "$page" || grep -q '\\\[u[0-9A-F]' "$page"; then
    device="-K utf8 -Tutf8"
    if command -v iconv >/dev/null 2>&1 && ! iconv -f UTF-8 -t UTF-8 "$page" >/dev/null 2>&1; then
        echo "$page: not valid UTF-8"
        status=1
    fi
fi
if command -v groff >/dev/null 2>&1; then
    ran=1
    # shellcheck disable=SC2086
    out=$(groff $device -ww -man -z "$page" 2>&1)
    if [ -n "$out" ]; then
        printf 'groff:\n%s\n' "$out"
        status=1
    fi
fi
if command -v mandoc >/dev/null 2>&1; then
    ran=1
    out=$(mandoc -Tlint -Wall "$page" 2>&1)
    if [ -n "$out" ]; then
        printf 'mandoc:\n%s\n' "$out"
        status=1
    fi
fi
[ "$ran" = 1 ] || { echo "neither groff nor mandoc is installed"; exit 77; }
exit $status
