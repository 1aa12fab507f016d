#!/bin/sh
# Lints a manual page with every checker at hand; any warning fails.
# Exits 77 (skipped) when neither groff nor mandoc is installed.
page=$1
ran=0
status=0
if command -v groff >/dev/null 2>&1; then
    ran=1
    out=$(groff -ww -man -z "$page" 2>&1)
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
