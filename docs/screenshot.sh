#!/bin/sh
# Makes docs/html-mode.png: the example page converted with -h -r -t,
# rendered by headless Chromium.  The picture is backed by a check on the
# DOM that Chromium builds from the same page: every <ruby> has its <rt>.
#
#   docs/screenshot.sh [path/to/sorvik]
#
# Without an argument it uses build/sorvik of the source tree.  Installs
# the Debian packages chromium and fonts-noto-cjk when they are missing.
# Environment, all optional: SHOT_PAGE (the page, default
# examples/page.html), SHOT_DICT (the dictionary, default examples/page.dic
# or else examples/sample.dic), SHOT_SIZE (window size in CSS pixels, default 400,190; the picture has twice as many),
# SHOT_OUT (the picture, default docs/html-mode.png).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/sorvik}
page=${SHOT_PAGE:-$root/examples/page.html}
size=${SHOT_SIZE:-400,190}
out=${SHOT_OUT:-$root/docs/html-mode.png}
dict=${SHOT_DICT:-}
if [ -z "$dict" ]; then
    dict=$root/examples/sample.dic
    [ -f "$root/examples/page.dic" ] && dict=$root/examples/page.dic
fi

die() {
    echo "screenshot.sh: $*" >&2
    exit 1
}

[ -x "$bin" ] || die "$bin: no sorvik binary (build it, or name it as the argument)"
[ -f "$page" ] || die "$page: no example page"

# ---- the browser and the fonts ----
need=
command -v chromium >/dev/null 2>&1 || need="$need chromium"
dpkg-query -W -f='${Status}' fonts-noto-cjk 2>/dev/null | grep -q 'ok installed' ||
    need="$need fonts-noto-cjk"
if [ -n "$need" ]; then
    if [ "$(id -u)" = 0 ]; then
        sudo=
    elif command -v sudo >/dev/null 2>&1; then
        sudo=sudo
    else
        die "missing packages:$need (install them as root)"
    fi
    echo "installing:$need" >&2
    $sudo apt-get update -qq
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $need >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---- the page: converted, then made UTF-8 for the browser ----
# The converted page is Shift_JIS with CR LF line ends; the browser gets
# it in UTF-8, with its charset declaration saying so.
"$bin" -h -r -t -u1 -f "$dict" "$page" > "$work/page.sjis.html"
iconv -f SHIFT_JIS -t UTF-8 "$work/page.sjis.html" | tr -d '\r' |
    sed -E 's/(charset=["'\'']?)(shift[_-]jis|x-sjis|sjis)/\1utf-8/Ig' > "$work/page.html"
if ! grep -qi 'charset=["'\'']\{0,1\}utf-8' "$work/page.html"; then
    # no declaration to rewrite: add one at the start of the head
    if grep -qi '<head[^>]*>' "$work/page.html"; then
        sed -i -E '0,/<head[^>]*>/I s//&<meta charset="utf-8">/' "$work/page.html"
    else
        sed -i '1i <meta charset="utf-8">' "$work/page.html"
    fi
fi

# ---- the browser ----
browse() {
    profile=$(mktemp -d "$work/profile.XXXXXX")
    sandbox=
    [ "$(id -u)" = 0 ] && sandbox=--no-sandbox
    # shellcheck disable=SC2086
    timeout 120 chromium --headless --disable-gpu --no-first-run \
        --disable-background-networking --disable-component-update --disable-sync \
        --user-data-dir="$profile" $sandbox --hide-scrollbars \
        --force-device-scale-factor=2 "$@" "file://$work/page.html" 2>>"$work/chromium.log"
}

if ! browse --dump-dom > "$work/dom.html"; then
    cat "$work/chromium.log" >&2
    die "chromium --dump-dom failed"
fi

# ---- the check: every <ruby> of the page has its <rt>, in the DOM ----
# The count in the DOM must equal the count in the converted page, so a
# page that the browser failed to parse cannot pass.
want=$(grep -o '<ruby>' "$work/page.html" | wc -l)
perl -0777 -e '
    my ($want) = @ARGV[0];
    local $/; my $dom = <STDIN>;
    my ($n, $bad) = (0, 0);
    while ($dom =~ /<ruby\b[^>]*>(.*?)<\/ruby>/gis) {
        my $inner = $1;
        $n++;
        if ($inner !~ /<rt\b[^>]*>[^<]+<\/rt>/is) {
            $bad++;
            print STDERR "ruby without its rt: <ruby>$inner</ruby>\n";
        }
    }
    my $open = () = $dom =~ /<ruby\b/gi;
    die "no <ruby> in the page: nothing was checked\n" if $n == 0;
    die "the DOM holds $open <ruby>, of which $n are closed\n" if $open != $n;
    die "the DOM holds $n <ruby>, the converted page $want\n" if $n != $want;
    die "$bad of $n <ruby> lack their <rt>\n" if $bad;
    print "every <ruby> has its <rt>: $n of $n\n";
' "$want" < "$work/dom.html" || die "the DOM check failed"

# ---- the picture ----
rm -f "$out"
if ! browse --screenshot="$out" --window-size="$size" >/dev/null || [ ! -s "$out" ]; then
    cat "$work/chromium.log" >&2
    die "chromium --screenshot failed"
fi
echo "wrote $out"
