#!/bin/sh
# Makes docs/html-mode.png: the example page with readings over its kanji
# (-h -R), rendered by headless Chromium.  The picture is backed by checks
# on the DOM that Chromium builds from the same page.
#
#   docs/screenshot.sh [path/to/sorvik]
#
# Without an argument it uses build/sorvik of the source tree.  The reading
# dictionary is made by sorvik-mkdict from the lexicon of mecab-ipadic.
# Installs the Debian packages chromium and fonts-noto-cjk when they are
# missing.  Environment, all optional:
#   SHOT_PAGE    the page (default examples/page.html)
#   SHOT_DICT    a dictionary to use instead of making one
#   SHOT_MKDICT  the dictionary maker (default sorvik-mkdict beside sorvik)
#   SHOT_OPTS    the conversion options (default -h -R -s with the made
#                dictionary, -h -R with SHOT_DICT, which may be unsorted)
#   SHOT_SIZE    window size in CSS pixels (default 320,308; the picture
#                has twice as many)
#   SHOT_OUT     the picture (default docs/html-mode.png)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/sorvik}
page=${SHOT_PAGE:-$root/examples/page.html}
size=${SHOT_SIZE:-320,308}
out=${SHOT_OUT:-$root/docs/html-mode.png}
dict=${SHOT_DICT:-}
mkdict=${SHOT_MKDICT:-$(dirname "$bin")/sorvik-mkdict}
if [ -n "$dict" ]; then
    opts=${SHOT_OPTS:--h -R}
else
    opts=${SHOT_OPTS:--h -R -s}
fi

die() {
    echo "screenshot.sh: $*" >&2
    exit 1
}

[ -x "$bin" ] || die "$bin: no sorvik binary (build it, or name it as the argument)"
[ -f "$page" ] || die "$page: no example page"
if [ -n "$dict" ]; then
    [ -f "$dict" ] || die "$dict: no dictionary"
else
    [ -x "$mkdict" ] || die "$mkdict: no sorvik-mkdict (build it, or name it in SHOT_MKDICT)"
fi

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

# ---- the reading dictionary ----
if [ -z "$dict" ]; then
    dict=$work/reading.dic
    "$mkdict" > "$dict" 2>"$work/mkdict.log" || {
        cat "$work/mkdict.log" >&2
        die "$mkdict failed"
    }
fi

# ---- the page: converted, then made UTF-8 for the browser ----
# The converted page is Shift_JIS with CR LF line ends; the browser gets
# it in UTF-8, with its charset declaration saying so.  The page as it was
# goes the same way, for the browser to build the DOM the converted one's
# is compared with.
# toutf8 IN OUT
toutf8() {
    iconv -f SHIFT_JIS -t UTF-8 "$1" | tr -d '\r' |
        sed -E 's/(charset=["'\'']?)(shift[_-]jis|x-sjis|sjis)/\1utf-8/Ig' > "$2"
    if ! grep -qi 'charset=["'\'']\{0,1\}utf-8' "$2"; then
        # no declaration to rewrite: add one at the start of the head
        if grep -qi '<head[^>]*>' "$2"; then
            sed -i -E '0,/<head[^>]*>/I s//&<meta charset="utf-8">/' "$2"
        else
            sed -i '1i <meta charset="utf-8">' "$2"
        fi
    fi
}
# shellcheck disable=SC2086
"$bin" $opts -f "$dict" "$page" > "$work/page.sjis.html"
iconv -f SHIFT_JIS -t UTF-8 "$page" | tr -d '\r' > "$work/source.html"
toutf8 "$work/page.sjis.html" "$work/page.html"
toutf8 "$page" "$work/original.html"

# ---- the browser ----
# browse FILE CHROMIUM-OPTION...
browse() {
    file=$1
    shift
    profile=$(mktemp -d "$work/profile.XXXXXX")
    sandbox=
    [ "$(id -u)" = 0 ] && sandbox=--no-sandbox
    # shellcheck disable=SC2086
    timeout 120 chromium --headless --disable-gpu --no-first-run \
        --disable-background-networking --disable-component-update --disable-sync \
        --user-data-dir="$profile" $sandbox --hide-scrollbars \
        --force-device-scale-factor=2 "$@" "file://$file" 2>>"$work/chromium.log"
}

for f in page original; do
    if ! browse "$work/$f.html" --dump-dom > "$work/$f.dom.html"; then
        cat "$work/chromium.log" >&2
        die "chromium --dump-dom failed"
    fi
done

# ---- the checks, on the DOM ----
# Every <ruby> has its <rt>, and none is nested in another; the DOM holds
# as many <ruby> as the converted page, so a page the browser failed to
# parse cannot pass.  No ruby markup in a style sheet, a script, a title,
# a text area or an attribute value, where it would show as text or break
# the page.  The page's own <ruby> come through once each: written as
# they were, not annotated again.  Furigana only adds: the titles,
# scripts, style sheets, text areas, comments and every attribute outside
# a ruby are those of the DOM built from the page as it was, in the same
# order.
#
# Chromium's serialised DOM is read as tokens: comments; script, style,
# title and textarea with their text (escaped in the last two); start tags
# with their attributes (name="value", escaped); end tags; text.
perl -e '
    use strict; use warnings FATAL => "all";
    my ($pagefile, $srcfile, $domfile, $origfile) = @ARGV;
    sub slurp { local $/; open(my $f, "<:encoding(UTF-8)", $_[0]) or die "$_[0]: $!\n"; my $s = <$f>; close $f; $s }
    binmode STDERR, ":encoding(UTF-8)"; binmode STDOUT, ":encoding(UTF-8)";
    my ($page, $src) = (slurp($pagefile), slurp($srcfile));
    sub unescape {
        my $s = shift;
        $s =~ s/&(?:#(\d+)|#x([0-9a-f]+)|(lt|gt|amp|quot|apos|nbsp));/
            defined $1 ? chr($1) : defined $2 ? chr(hex $2) :
            {lt=>"<", gt=>">", amp=>"&", quot=>"\"", apos=>"\x27", nbsp=>"\xa0"}->{lc $3}/gie;
        $s
    }
    # what a ruby says, tags left out: the same for a ruby however it is spelt
    sub words { my $s = shift; $s =~ s/<[^>]*>//g; unescape($s) }
    my $markup = qr/<(?:ruby|rb|rt|rp)\b/i;
    my $attr = qr/\s+([^\s=\/>]+)(?:\s*=\s*(?:"([^"]*)"|\x27([^\x27]*)\x27|([^\s>]+)))?/;
    my $attrs = qr/(?:\s+[^\s=\/>]+(?:\s*=\s*(?:"[^"]*"|\x27[^\x27]*\x27|[^\s>]+))?)*/;
    # A DOM read: its faults, its <ruby> count, what its rubies say, and
    # what furigana must keep (comments, the text of script, style, title
    # and textarea, the attributes of tags outside a ruby), in order.
    sub scan {
        my $dom = shift;
        my (@fault, @kept, %said);
        my $attrsof = sub {
            my ($name, $list, $inruby) = @_;
            while ($list =~ /$attr/g) {
                my ($key, $v) = (lc $1, $2 // $3 // $4 // "");
                $v = unescape($v);
                push @fault, "ruby markup in the attribute $key of <$name>: $v" if $v =~ $markup;
                push @kept, "the attribute $key of <$name>: $v" unless $inruby;
            }
        };
        my ($inruby, $inner, $n) = (0, "", 0);
        pos($dom) = 0;
        while (pos($dom) < length $dom) {
            my $tok;
            if ($dom =~ /\G(<!--(.*?)-->)/gcs) {
                $tok = $1;
                push @kept, "the comment $2";
            } elsif ($dom =~ /\G(<(script|style|title|textarea)\b($attrs)\s*>(.*?)<\/\2\s*>)/gcsi) {
                my ($name, $list, $text) = (lc $2, $3, $4);
                $tok = $1;
                $text = unescape($text) if $name eq "title" || $name eq "textarea";
                push @fault, "ruby markup inside <$name>: $text" if $text =~ $markup;
                push @kept, "the text of <$name>: $text";
                $attrsof->($name, $list, $inruby);
            } elsif ($dom =~ /\G(<([A-Za-z][^\s\/>]*)($attrs)\s*\/?>)/gc) {
                my ($name, $list) = (lc $2, $3);
                $tok = $1;
                $attrsof->($name, $list, $inruby);
                if ($name eq "ruby") {
                    $n++;
                    if ($inruby) {
                        push @fault, "a <ruby> inside a <ruby>: <ruby>$inner";
                        $inner .= $tok;
                        next;
                    }
                    ($inruby, $inner) = (1, "");
                    next;
                }
            } elsif ($dom =~ /\G(<\/([A-Za-z][^\s>]*)\s*>)/gc) {
                $tok = $1;
                if (lc $2 eq "ruby" && $inruby) {
                    push @fault, "ruby without its rt: <ruby>$inner</ruby>"
                        if $inner !~ /<rt\b[^>]*>[^<]+<\/rt>/i;
                    $said{words($inner)}++;
                    $inruby = 0;
                    next;
                }
            } elsif ($dom =~ /\G([^<]+|<)/gc) {
                $tok = $1;
            }
            $inner .= $tok if $inruby;
        }
        push @fault, "a <ruby> left open: <ruby>$inner" if $inruby;
        return { fault => \@fault, n => $n, said => \%said, kept => \@kept };
    }
    my $got = scan(slurp($domfile));
    my $was = scan(slurp($origfile));
    my @fault = @{$got->{fault}};
    my $n = $got->{n};
    my $want = () = $page =~ /<ruby\b/gi;
    push @fault, "no <ruby> in the page: nothing was checked" if $n == 0;
    push @fault, "the DOM holds $n <ruby>, the converted page $want" if $n != $want;
    my %own;
    $own{words($1)}++ while $src =~ /<ruby\b[^>]*>(.*?)<\/ruby\s*>/gis;
    for my $w (sort keys %own) {
        my $said = $got->{said}{$w} // 0;
        push @fault, "the page'\''s own ruby \"$w\" is in the page $own{$w} times, in the DOM $said"
            if $said != $own{$w};
    }
    my ($k, $w) = ($got->{kept}, $was->{kept});
    for my $i (0 .. ($#$k > $#$w ? $#$k : $#$w)) {
        next if defined $k->[$i] && defined $w->[$i] && $k->[$i] eq $w->[$i];
        push @fault, "changed by the conversion: " . ($w->[$i] // "(nothing)") . "\n  became: " . ($k->[$i] // "(nothing)");
        last;
    }
    if (@fault) {
        print STDERR "$_\n" for @fault;
        exit 1;
    }
    my $m = 0; $m += $_ for values %own;
    my $kept = @$k;
    print "every <ruby> has its <rt>, none nested: $n of $n; none in a style sheet, script, title, text area or attribute; the page'\''s own: $m, each once; titles, scripts, style sheets, text areas, comments and attributes as they were: $kept\n";
' "$work/page.html" "$work/source.html" "$work/page.dom.html" "$work/original.dom.html" || die "the DOM check failed"

# ---- the picture ----
rm -f "$out"
if ! browse "$work/page.html" --screenshot="$out" --window-size="$size" >/dev/null || [ ! -s "$out" ]; then
    cat "$work/chromium.log" >&2
    die "chromium --screenshot failed"
fi
echo "wrote $out"
