#!/bin/sh
# Builds the Debian package of the build folder with cpack into a scratch
# folder and checks it: the list of its files with their modes, the control
# fields, the copyright file, the changelog, the gzipped manual pages, the
# programs (stripped, hardened where the build is, and running) and the
# reading dictionaries made from mecab-ipadic (furigana on the example pages).
#
#   package_check.sh BUILD SOURCE VERSION SHLIBDEPS HARDENED "PROGRAMS" "MANPAGES"
#
# SHLIBDEPS and HARDENED are 1 or 0: whether dpkg-shlibdeps computed the
# dependencies and whether the build has the hardening flags (not the
# sanitizer and fuzzing builds, whose sanitizer runtimes come into Depends
# without versions).  Exits 77 (skipped) where dpkg-deb or mecab-ipadic,
# which the package's dictionaries are made from, is missing.
set -eu
build=$1 src=$2 version=$3 shlibdeps=$4 hardened=$5 programs=$6 manpages=$7

command -v dpkg-deb >/dev/null 2>&1 || {
    echo "dpkg-deb is not installed (Debian's dpkg): the package is not checked"
    exit 77
}
[ -f /usr/share/mecab/dic/ipadic/Noun.csv ] || {
    echo "mecab-ipadic is not installed (Debian: apt-get install mecab-ipadic): the package is not built"
    exit 77
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "$*"; fail=1; }

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1; then
    cat "$tmp/cpack.log"
    exit 1
fi
set -- "$tmp"/out/*.deb
[ $# = 1 ] && [ -f "$1" ] || { echo "cpack made no single .deb:"; ls "$tmp/out"; exit 1; }
deb=$1

# The files, their modes and owners.  Folders are only checked for mode and owner.
doc=./usr/share/doc/sorvik
{
    for p in $programs; do echo "-rwxr-xr-x root/root ./usr/bin/$p"; done
    for m in $manpages; do echo "-rw-r--r-- root/root ./usr/share/man/man${m##*.}/$m.gz"; done
    echo "-rw-r--r-- root/root $doc/changelog.gz"
    echo "-rw-r--r-- root/root $doc/copyright"
    echo "-rw-r--r-- root/root ./usr/share/lintian/overrides/sorvik"
    echo "-rw-r--r-- root/root ./usr/share/dict/sorvik.dic"
    echo "-rw-r--r-- root/root ./usr/share/dict/sorvik.utf8.dic"
    for f in "$src"/examples/*; do
        if [ -x "$f" ]; then mode=-rwxr-xr-x; else mode=-rw-r--r--; fi
        echo "$mode root/root $doc/examples/${f##*/}"
    done
} | sort >"$tmp/want"
dpkg-deb -c "$deb" >"$tmp/list"
awk '$1 !~ /^d/ { print $1, $2, $6 }' "$tmp/list" | sort >"$tmp/got"
if ! cmp -s "$tmp/want" "$tmp/got"; then
    bad "the package's files differ from the expected ones (- expected, + in the package):"
    diff "$tmp/want" "$tmp/got" | grep '^[<>]' | sed 's/^</-/; s/^>/+/'
fi
awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root") { print "folder:", $1, $2, $6 }' \
    "$tmp/list" >"$tmp/dirs"
[ ! -s "$tmp/dirs" ] || { bad "folders with another mode or owner:"; cat "$tmp/dirs"; }

# The control fields.
field() { dpkg-deb -f "$deb" "$1"; }
check() {   # check FIELD VALUE
    got=$(field "$1")
    [ "$got" = "$2" ] || bad "control field $1: '$got', expected '$2'"
}
check Package sorvik
check Version "$version"
check Architecture "$(dpkg --print-architecture)"
check Section text
check Priority optional
check Suggests mecab-ipadic
field Maintainer | grep -Eqx 'sorvik maintainers <[^ <>@]+@[^ <>@]+\.[a-z]+>' ||
    bad "control field Maintainer: '$(field Maintainer)', expected sorvik maintainers <address>"
depends=$(field Depends)
printf '%s\n' "$depends" | grep -Eq '(^|, )libc6( |,|$)' || bad "Depends lacks libc6: '$depends'"
if [ "$shlibdeps" = 1 ]; then
    # from dpkg-shlibdeps: every dependency carries a lowest version
    printf '%s\n' "$depends" | tr ',' '\n' | grep -Ev '\(>= [0-9][^)]*\)' |
        { [ "$hardened" = 1 ] && cat || grep -Ev 'lib(a|ub)san'; } | grep . &&
        bad "Depends has entries without a version: '$depends'"
else
    echo "note: dpkg-shlibdeps (Debian's dpkg-dev) was not found at configure time; versions of Depends not checked"
fi
field Description >"$tmp/desc"
[ "$(wc -l <"$tmp/desc")" -ge 2 ] || bad "Description has no extended part"
awk 'length > 80 { print "Description line too long:", $0 }' "$tmp/desc" | grep . && fail=1

# The files Debian's policy asks for, and the manual pages as the sources have them.
mkdir "$tmp/root"
dpkg-deb -x "$deb" "$tmp/root"
root=$tmp/root
head -n 1 "$root/$doc/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    bad "copyright is not in the machine-readable format"
grep -qx 'Copyright: [0-9]* The sorvik authors' "$root/$doc/copyright" ||
    bad "copyright does not name The sorvik authors"
grep -qx 'Files: usr/share/dict/sorvik.dic usr/share/dict/sorvik.utf8.dic' "$root/$doc/copyright" &&
    grep -qx 'License: BSD-3-Clause-with-ICOT-term' "$root/$doc/copyright" &&
    grep -q 'Nara Institute of Science' "$root/$doc/copyright" ||
    bad "copyright lacks the mecab-ipadic licence of the reading dictionaries"
top=$(gzip -dc "$root/$doc/changelog.gz" | head -n 1)
case $top in
    "sorvik ($version) "*) ;;
    *) bad "changelog.gz does not begin with version $version: '$top'" ;;
esac
for m in $manpages; do
    gzip -dc "$root/usr/share/man/man${m##*.}/$m.gz" | cmp -s - "$src/$m" ||
        bad "the packaged $m.gz is not the source's $m"
done

# The programs: stripped, hardened, and the packaged sorvik runs.
if command -v readelf >/dev/null 2>&1; then
    stack=0
    for p in $programs; do
        bin=$root/usr/bin/$p
        readelf -SW "$bin" | grep -q ' \.symtab ' && bad "$p is not stripped"
        [ "$hardened" = 1 ] || continue
        readelf -hW "$bin" | grep -q 'Type: *DYN' || bad "$p is not a position-independent executable"
        readelf -lW "$bin" | grep -q GNU_RELRO || bad "$p has no read-only relocations (relro)"
        readelf -dW "$bin" | grep -Eq 'BIND_NOW|FLAGS_1.* NOW' || bad "$p binds symbols lazily (no -z now)"
        readelf --dyn-syms -W "$bin" | grep -q '__stack_chk_fail' && stack=1
    done
    [ "$hardened" = 0 ] || [ "$stack" = 1 ] || bad "no program has the stack protector"
else
    echo "note: readelf (binutils) is not installed; stripping and hardening not checked"
fi
"$root/usr/bin/sorvik" -v 2>"$tmp/v" && [ "$(tr -d '\r' <"$tmp/v")" = "Sorvik version $version" ] ||
    bad "the packaged sorvik -v did not print its version: '$(cat "$tmp/v")'"

# The reading dictionaries: what the packaged sorvik-mkdict makes here, and
# furigana on the example pages with no message, in both runs.
dict=$root/usr/share/dict
"$root/usr/bin/sorvik-mkdict" >"$tmp/want.dic" 2>/dev/null && cmp -s "$tmp/want.dic" "$dict/sorvik.dic" ||
    bad "sorvik.dic is not what sorvik-mkdict makes"
"$root/usr/bin/sorvik-mkdict" -U >"$tmp/want.dic" 2>/dev/null && cmp -s "$tmp/want.dic" "$dict/sorvik.utf8.dic" ||
    bad "sorvik.utf8.dic is not what sorvik-mkdict -U makes"
# furigana DICTIONARY PAGE [-U]
furigana() {
    if SORVIK=$dict/$1 "$root/usr/bin/sorvik" ${3-} -s -h -R "$src/examples/$2" >"$tmp/page" 2>"$tmp/err"; then
        [ ! -s "$tmp/err" ] || bad "sorvik ${3-} -s -h -R $2 with $1 wrote: $(cat "$tmp/err")"
        [ "$(grep -o '<rt>' "$tmp/page" | wc -l)" -ge 20 ] || bad "sorvik ${3-} -s -h -R $2 with $1 gave no furigana"
    else
        bad "sorvik ${3-} -s -h -R $2 with $1 failed: $(cat "$tmp/err")"
    fi
}
furigana sorvik.dic page.html
furigana sorvik.utf8.dic page.utf8.html -U

[ $fail = 0 ] || exit 1
echo "Debian package contents and control fields: ok"
