#!/bin/sh
# Installs the build folder $1 into a fresh prefix and checks the layout:
# the binary, the manual page, the examples; then runs the installed demo
# with the installed binary and checks that it converted the sample.
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail=0
for f in bin/sorvik share/doc/sorvik/examples/demo.sh; do
    [ -x "$prefix/$f" ] || { echo "not installed or not executable: $f"; fail=1; }
done
for f in share/man/man1/sorvik.1 share/doc/sorvik/examples/sample.dic \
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
echo "installed layout and demo: ok"
