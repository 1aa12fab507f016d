#!/usr/bin/env bash
# Tries the README's two commands as a new user would, on a minimal Debian
# system made with debootstrap: each in its own new root, in a clean clone of
# HEAD, exactly as README.md prints them; then lints the Debian package, and
# installs it on a third new root, where both example pages must get their
# furigana from the package's own dictionaries with no other step.
#
#   tests/fresh-root.sh          (as root; needs the Debian mirror)
#
# The commands and the main job's expected output are read from HEAD's README.md,
# between the markers <!-- fresh-root: NAME --> and <!-- /fresh-root -->
# (NAME: main-command, main-output, test-command).  The main command passes
# when it succeeds and its standard output, less the CRs of sorvik's line
# ends, ends with the main-output block; so must the installed package's
# furigana of each example page (the Shift_JIS one turned into UTF-8 with its
# charset line read as the UTF-8 page's).  The finished debootstrap root and
# the packages apt downloads are kept in SORVIK_FRESH_CACHE (default
# /var/cache/sorvik-fresh-root) so that later runs are quicker; the check
# works the same without them.  SORVIK_FRESH_KEEP=1 keeps the roots and logs.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
cache=${SORVIK_FRESH_CACHE:-/var/cache/sorvik-fresh-root}
keep=${SORVIK_FRESH_KEEP:-0}
chroot_path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

say() { printf 'fresh-root: %s\n' "$*"; }
die() { printf 'fresh-root: %s\n' "$*" >&2; exit 1; }

[ "$(id -u)" = 0 ] || die "run as root: debootstrap and chroot need it"

# README.md as HEAD has it, the commit that the roots get
readme=$(git -C "$repo" show HEAD:README.md) || die "no README.md in HEAD of $repo"

# readmeblock NAME: the lines of the fenced block between the NAME markers
readmeblock() {
    printf '%s\n' "$readme" |
    awk -v name="$1" '
        $0 == "<!-- fresh-root: " name " -->" { on = 1; next }
        on && $0 == "<!-- /fresh-root -->" { exit }
        on && /^```/ { fence = !fence; next }
        on && fence { print }
    '
}
main_cmd=$(readmeblock main-command)
main_out=$(readmeblock main-output)
test_cmd=$(readmeblock test-command)
[ -n "$main_cmd" ] || die "README.md has no main-command block"
[ -n "$main_out" ] || die "README.md has no main-output block"
[ -n "$test_cmd" ] || die "README.md has no test-command block"

# The suite of this machine and the first mirror its apt sources give for it
# (one-line .list entries or deb822 .sources paragraphs).
. /etc/os-release
suite=${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}
arch=$(dpkg --print-architecture)
sources=()
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sources+=("$f")
done
[ ${#sources[@]} -gt 0 ] || die "no apt sources on this machine to take the mirror from"
mirror=$(for f in "${sources[@]}"; do cat "$f"; echo; done | awk -v suite="$suite" '
    function flush() {
        if (!found && deb && uri != "" && (" " suites " ") ~ (" " suite " ")) { found = 1; print uri; exit }
        deb = 0; uri = ""; suites = ""
    }
    /^[ \t]*$/ { flush(); next }
    /^deb[ \t]/ {
        sub(/\[[^]]*\][ \t]*/, "")
        if ($3 == suite) { found = 1; print $2; exit }
        next
    }
    /^Types:/ { deb = ($0 ~ /[ \t]deb([ \t]|$)/) }
    /^URIs:/ { uri = $2 }
    /^Suites:/ { suites = $0; sub(/^Suites:[ \t]*/, "", suites) }
    END { flush() }')
mirror=${mirror%/}
[ -n "$mirror" ] || die "no apt source for $suite on this machine to take the mirror from"

# The mirror must answer, before anything is made: the roots install from it.
probe=$(mktemp)
if ! /usr/lib/apt/apt-helper download-file "$mirror/dists/$suite/Release" "$probe" >/dev/null 2>&1; then
    rm -f "$probe"
    die "the Debian mirror $mirror cannot be reached ($mirror/dists/$suite/Release): the check needs it"
fi
rm -f "$probe"

if ! command -v debootstrap >/dev/null; then
    say "installing debootstrap"
    apt-get update -qq
    apt-get install -y -qq debootstrap >/dev/null
fi

mkdir -p "$cache/archives/partial"
tarball=$cache/$suite-$arch-minbase-$(printf '%s' "$mirror" | cksum | cut -d' ' -f1).tar.gz
logs=$(mktemp -d /var/tmp/sorvik-fresh-logs.XXXXXX)
roots=()

# unmountall ROOT: what newroot mounted, innermost first
unmountall() {
    local m
    for m in var/cache/apt/archives dev/pts dev proc; do
        if mountpoint -q "$1/$m"; then
            umount "$1/$m" || umount -l "$1/$m" || true
        fi
    done
}

cleanup() {
    local r
    for r in "${roots[@]}"; do
        unmountall "$r"
        if grep -qF " $r/" /proc/mounts; then
            say "left $r in place: something is still mounted in it"
        elif [ "$keep" = 1 ]; then
            say "kept $r"
        else
            rm -rf --one-file-system "$r"
        fi
    done
    if [ "$keep" = 1 ]; then say "logs kept in $logs"; else rm -rf "$logs"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The pristine root, made once and then unpacked for every check.
if [ ! -f "$tarball" ]; then
    say "making a minimal $suite root with debootstrap from $mirror"
    base=$(mktemp -d /var/tmp/sorvik-fresh-base.XXXXXX)
    roots+=("$base")
    start=$SECONDS
    if ! debootstrap --variant=minbase "$suite" "$base" "$mirror" >"$logs/debootstrap.log" 2>&1; then
        tail -n 30 "$logs/debootstrap.log" >&2
        die "debootstrap failed (is the mirror $mirror reachable?)"
    fi
    tar --numeric-owner -C "$base" -czf "$tarball.part" .
    mv "$tarball.part" "$tarball"
    say "root made in $((SECONDS - start)) s, kept as $tarball"
fi

# newroot NAME: unpacks the pristine root into a new folder, named in $r, with a
# clean clone of HEAD in root's home folder there (sorvik/, named in $home) and
# /proc, /dev and the package cache mounted
newroot() {
    r=$(mktemp -d "/var/tmp/sorvik-fresh-$1.XXXXXX")
    roots+=("$r")
    tar --numeric-owner -C "$r" -xzf "$tarball"
    cp /etc/resolv.conf "$r/etc/resolv.conf" 2>/dev/null || true
    mount -t proc proc "$r/proc"
    mount --bind /dev "$r/dev"
    mount --bind /dev/pts "$r/dev/pts"
    mount --bind "$cache/archives" "$r/var/cache/apt/archives"
    # apt downloads as its own user of the root
    chown "$(awk -F: '$1 == "_apt" { print $3 }' "$r/etc/passwd")" "$r/var/cache/apt/archives/partial"
    home=$(awk -F: '$1 == "root" { print $6 }' "$r/etc/passwd")
    git clone -q --no-hardlinks "$repo" "$r$home/sorvik"
    git -C "$r$home/sorvik" checkout -q --detach "$(git -C "$repo" rev-parse HEAD)"
}

# inroot ROOT LOG COMMAND: runs COMMAND with bash in the clone, as root with a
# login's plain environment and no terminal; stdout to LOG.out, stderr to LOG.err
inroot() {
    chroot "$1" /usr/bin/env -i HOME="$home" PATH="$chroot_path" TERM=dumb \
        /bin/bash -c "cd ~/sorvik && $3" </dev/null >"$logs/$2.out" 2>"$logs/$2.err"
}

# failed LOG WHAT: shows the end of both logs and stops
failed() {
    say "$2 failed; the end of its output:" >&2
    tail -n 40 "$logs/$1.out" >&2
    tail -n 20 "$logs/$1.err" >&2
    exit 1
}

# The main command, alone on a new root.
start=$SECONDS
newroot main
say "main command: $main_cmd"
inroot "$r" main "$main_cmd" || failed main "the main command"
n=$(printf '%s\n' "$main_out" | wc -l)
got=$(tr -d '\r' <"$logs/main.out" | tail -n "$n")
if [ "$got" != "$main_out" ]; then
    say "the main command's output is not what README.md shows:" >&2
    diff <(printf '%s\n' "$main_out") <(printf '%s\n' "$got") >&2 || true
    exit 1
fi
say "main command: ok, output as README.md shows ($((SECONDS - start)) s)"

# The test command, alone on another new root; then the package it can build.
start=$SECONDS
newroot test
say "test command: $test_cmd"
inroot "$r" test "$test_cmd" || failed test "the test command"
grep -E '^[0-9]+% tests passed|tests failed' "$logs/test.out" || true
if grep -E '\*\*\*Skipped' "$logs/test.out"; then
    die "tests were skipped in the test command's root: it must install what they need"
fi
say "test command: ok ($((SECONDS - start)) s)"

start=$SECONDS
inroot "$r" lintian 'apt-get install -y lintian && cd build && rm -f sorvik_*.deb && cpack -G DEB && lintian --pedantic --fail-on error,warning sorvik_*.deb' \
    || failed lintian "lintian on the package"
grep -E '^[EWIPX]: ' "$logs/lintian.out" || true
deb=$(sed -n 's|^CPack: - package: .*/\(sorvik_[^/]*\.deb\) generated\.$|\1|p' "$logs/lintian.out")
say "lintian --pedantic on ${deb:-the package}: no error, no warning ($((SECONDS - start)) s)"

# The package on a fresh root: installed with apt-get, it gives furigana at
# once, from its own dictionaries, in a Shift_JIS run and in a -U run.
start=$SECONDS
debfile=$(ls "$r$home"/sorvik/build/sorvik_*.deb)
newroot package
cp "$debfile" "$r$home/sorvik/"
pkg_cmd='apt-get install -y ./sorvik_*.deb && cd examples && sorvik -s -h -R page.html >../sjis.out 2>../sjis.err && sorvik -U -s -h -R page.utf8.html >../utf8.out 2>../utf8.err'
say "package: $pkg_cmd"
inroot "$r" package "$pkg_cmd" || failed package "installing the package and its furigana"
for run in sjis utf8; do
    if [ -s "$r$home/sorvik/$run.err" ]; then
        say "the installed sorvik wrote on the $run page:" >&2
        cat "$r$home/sorvik/$run.err" >&2
        exit 1
    fi
done
if [ "$(iconv -f SHIFT_JIS -t UTF-8 "$r$home/sorvik/sjis.out" | tr -d '\r' |
        sed 's/charset=Shift_JIS/charset=UTF-8/' | tail -n "$n")" != "$main_out" ]; then
    say "the installed package's furigana of page.html is not what README.md shows" >&2
    exit 1
fi
if [ "$(tail -n "$n" "$r$home/sorvik/utf8.out")" != "$main_out" ]; then
    say "the installed package's furigana of page.utf8.html is not what README.md shows:" >&2
    diff <(printf '%s\n' "$main_out") <(tail -n "$n" "$r$home/sorvik/utf8.out") >&2 || true
    exit 1
fi
say "package: installed, furigana on both example pages as README.md shows ($((SECONDS - start)) s)"
