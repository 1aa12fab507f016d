#!/bin/sh
# Installs the build folder $1 into a fresh prefix and checks the layout:
# the programs, their manual pages, the examples; then runs the installed
# demo with the installed binary and checks that it converted the sample,
# and runs the installed sorvik-mkdict on a tiny lexicon.
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail=0
for f in bin/sorvik bin/sorvik-mkdict share/doc/sorvik/examples/demo.sh; do
    [ -x "$prefix/$f" ] || { echo "not installed or not executable: $f"; fail=1; }
done
for f in share/man/man1/sorvik.1 share/man/man1/sorvik-mkdict.1 share/doc/sorvik/examples/sample.dic \
         share/doc/sorvik/examples/sample.txt; do
    [ -f "$prefix/$f" ] || { echo "not installed: $f"; fail=1; }
done
[ $fail = 0 ] || exit 1
out=$("$prefix/share/doc/sorvik/examples/demo.sh" "$prefix/bin/sorvik")
# with seed 7 the first line of the sample reads this way (UTF-8)
line='きょうはとうきょうでねこといぬをみた。'
if ! printf '%s\n' "$out" | grep -qxF "$line"; then
    echo "the installed demo did not show the converted sample:"
    printf '%s\n' "$out"
    exit 1
fi

# sorvik-mkdict on a lexicon of three EUC-JP rows (東京, a common place
# name, 生 and 上手), without learned keys: Shift_JIS lines in key order,
# 上手 before 生 before 東京
work="$prefix/mkdict"
mkdir -p "$work/lex"
printf '\305\354\265\376,1,1,3000,\314\276\273\354,\270\307\315\255\314\276\273\354,\303\317\260\350,\260\354\310\314,*,*,\305\354\265\376,\245\310\245\246\245\255\245\347\245\246,\245\310\241\274\245\255\245\347\241\274\n' >"$work/lex/a.csv"
printf '\300\270,1,1,7000,\314\276\273\354,\260\354\310\314,*,*,*,*,\300\270,\245\312\245\336,\245\312\245\336\n' >>"$work/lex/a.csv"
printf '\276\345\274\352,1,1,4000,\314\276\273\354,\267\301\315\306\306\260\273\354\270\354\264\264,*,*,*,*,\276\345\274\352,\245\270\245\347\245\246\245\272,\245\270\245\347\241\274\245\272\n' >>"$work/lex/a.csv"
printf '\217\343\216\350\t\202\266\202\345\202\244\202\270\n\220\266\t\202\310\202\334\n' >"$work/want.dic"
printf '\223\214\213\236\t\202\306\202\244\202\253\202\345\202\244\n' >>"$work/want.dic"
rc=0
"$prefix/bin/sorvik-mkdict" -L /dev/null "$work/lex" >"$work/got.dic" 2>"$work/err" || rc=$?
if [ $rc != 0 ] || [ -s "$work/err" ] || ! cmp -s "$work/got.dic" "$work/want.dic"; then
    echo "the installed sorvik-mkdict (status $rc) did not write the expected dictionary:"
    od -c "$work/got.dic"
    cat "$work/err"
    exit 1
fi
# and the installed sorvik reads it presorted: 上手 becomes じょうず
printf '\217\343\216\350\n' >"$work/in.txt"
printf '\202\266\202\345\202\244\202\270\r\n' >"$work/want.txt"
if ! "$prefix/bin/sorvik" -s -f "$work/got.dic" "$work/in.txt" | cmp -s - "$work/want.txt"; then
    echo "the installed sorvik did not convert with the made dictionary"
    exit 1
fi
echo "installed layout, demo and sorvik-mkdict: ok"
