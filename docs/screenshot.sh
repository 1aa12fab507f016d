#!/bin/sh
# Makes docs/html-mode.png: the example page with readings over its kanji
# (-h -R), rendered by headless Chromium.  The picture is backed by checks
# on the DOM that Chromium builds from the same page.
#
#   docs/screenshot.sh [path/to/sorvik]
#   SHOT_MODE=learner docs/screenshot.sh [path/to/sorvik]
#
# The learner mode makes docs/learner.png instead: the page converted with
# -h -R -t and a dictionary for a reader who knows the kanji of grades 1
# and 2 (sorvik-mkdict -g 2 -m), so readings stand only over the others,
# with the pointer resting on a word (moved there through the DevTools
# protocol) and the word's meaning shown.  A headless browser draws no
# tooltip of its own: the copy of the page that the browser gets has a
# style sheet that draws a TITLE under the pointer the way a tooltip
# stands, and the mode checks that the word under the pointer is the one
# whose TITLE is drawn.
#
# Without an argument it uses build/sorvik of the source tree.  The reading
# dictionary is made by sorvik-mkdict from the lexicon of mecab-ipadic.
# Installs the Debian packages chromium and fonts-noto-cjk (and, in the
# learner mode, kanjidic, edict and python3) when they are missing.
# Environment, all optional:
#   SHOT_MODE    reading (the default) or learner
#   SHOT_PAGE    the page (default examples/page.html)
#   SHOT_DICT    a dictionary to use instead of making one
#   SHOT_MKDICT  the dictionary maker (default sorvik-mkdict beside sorvik)
#   SHOT_MKOPTS  its options (default none; -g 2 -m in the learner mode)
#   SHOT_OPTS    the conversion options (default -h -R -s with the made
#                dictionary, -h -R with SHOT_DICT, which may be unsorted;
#                -t after them in the learner mode)
#   SHOT_SIZE    window size in CSS pixels (default 320,308; the picture
#                has twice as many)
#   SHOT_HOVER   the learner mode: CSS selector of the word under the
#                pointer (default: the first word with a tooltip in the
#                second paragraph, "p:nth-of-type(2) font[title]")
#   SHOT_OUT     the picture (default docs/html-mode.png, docs/learner.png
#                in the learner mode)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/sorvik}
mode=${SHOT_MODE:-reading}
page=${SHOT_PAGE:-$root/examples/page.html}
dict=${SHOT_DICT:-}
mkdict=${SHOT_MKDICT:-$(dirname "$bin")/sorvik-mkdict}
hover=${SHOT_HOVER:-p:nth-of-type(2) font[title]}
case $mode in
reading)
    size=${SHOT_SIZE:-320,308}
    out=${SHOT_OUT:-$root/docs/html-mode.png}
    mkopts=${SHOT_MKOPTS:-}
    tip=
    ;;
learner)
    size=${SHOT_SIZE:-320,308}
    out=${SHOT_OUT:-$root/docs/learner.png}
    mkopts=${SHOT_MKOPTS:--g 2 -m}
    tip=" -t"
    ;;
*)
    echo "screenshot.sh: SHOT_MODE is reading or learner, not $mode" >&2
    exit 1
    ;;
esac
if [ -n "$dict" ]; then
    opts=${SHOT_OPTS:--h -R$tip}
else
    opts=${SHOT_OPTS:--h -R -s$tip}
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
if [ "$mode" = learner ]; then
    command -v python3 >/dev/null 2>&1 || need="$need python3"
    [ -n "$dict" ] || [ -f /usr/share/edict/kanjidic ] || need="$need kanjidic"
    [ -n "$dict" ] || [ -f /usr/share/edict/edict ] || need="$need edict"
fi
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
    # shellcheck disable=SC2086
    "$mkdict" $mkopts > "$dict" 2>"$work/mkdict.log" || {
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
if [ "$mode" = reading ]; then
    if ! browse "$work/page.html" --screenshot="$out" --window-size="$size" >/dev/null || [ ! -s "$out" ]; then
        cat "$work/chromium.log" >&2
        die "chromium --screenshot failed"
    fi
    echo "wrote $out"
    exit 0
fi

# The learner mode: the tooltip's style sheet goes into the browser's copy
# alone, at the end of the head; then the browser is driven through the
# DevTools protocol on a pipe (file descriptors 3 and 4, messages ended by
# NUL): load, move the pointer onto the word, check that it is under the
# pointer and has its TITLE, take the picture.
cat > "$work/tip.css" <<'CSS'
font[title] { position: relative; }
font[title]:hover::after {
    content: attr(title);
    position: absolute; left: var(--tip-left, 0); top: calc(100% + 6px); z-index: 10;
    width: max-content; max-width: 230px;
    font: normal 12px/1.4 "Noto Sans", sans-serif; color: #000;
    background: #ffffe1; border: 1px solid #767676; padding: 2px 6px;
    box-shadow: 2px 2px 4px rgba(0, 0, 0, .3); white-space: normal;
}
CSS
perl -0pi -e 'BEGIN { local $/; open(my $f, "<", $ARGV[0]) or die; $css = <$f>; shift @ARGV }
    s{</head>}{<style>\n$css</style>\n</head>}i or s{^}{<style>\n$css</style>\n}' "$work/tip.css" "$work/page.html"
profile=$(mktemp -d "$work/profile.XXXXXX")
python3 - "file://$work/page.html" "$out" "$size" "$hover" "$profile" 2>>"$work/chromium.log" <<'PY' || {
import base64, fcntl, json, os, subprocess, sys, time

url, out, size, hover, profile = sys.argv[1:6]
width, height = (int(v) for v in size.split(","))
# the pipes go to descriptors 3 (commands) and 4 (replies) of the browser
cmd_r, cmd_w = os.pipe()
rep_r, rep_w = os.pipe()
high = [fcntl.fcntl(fd, fcntl.F_DUPFD, 10) for fd in (cmd_r, rep_w)]

def todescriptors():
    os.dup2(high[0], 3)
    os.dup2(high[1], 4)

args = ["chromium", "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
        "--disable-component-update", "--disable-sync", "--hide-scrollbars", "--remote-debugging-pipe",
        "--user-data-dir=" + profile]
if os.getuid() == 0:
    args.append("--no-sandbox")
browser = subprocess.Popen(args, preexec_fn=todescriptors, close_fds=False, stdout=subprocess.DEVNULL)
for fd in [cmd_r, rep_w] + high:
    os.close(fd)
replies = os.fdopen(rep_r, "rb")
commands = os.fdopen(cmd_w, "wb")
pending = []
serial = 0

def message():
    data = b""
    while not data.endswith(b"\0"):
        c = replies.read(1)
        if not c:
            sys.exit("the browser closed the DevTools pipe")
        data += c
    return json.loads(data[:-1])

def send(method, params=None, session=None):
    global serial
    serial += 1
    m = {"id": serial, "method": method, "params": params or {}}
    if session:
        m["sessionId"] = session
    commands.write(json.dumps(m).encode() + b"\0")
    commands.flush()
    while True:
        r = message()
        if r.get("id") == serial:
            if "error" in r:
                sys.exit(method + ": " + json.dumps(r["error"]))
            return r["result"]
        pending.append(r)

def waitevent(method, session, seconds=60):
    end = time.time() + seconds
    while time.time() < end:
        for i, e in enumerate(pending):
            if e.get("method") == method and e.get("sessionId") == session:
                del pending[i]
                return e
        pending.append(message())
    sys.exit("no " + method + " from the browser")

def evaluate(expr, session):
    r = send("Runtime.evaluate", {"expression": expr, "returnByValue": True, "awaitPromise": True}, session)
    if "exceptionDetails" in r:
        sys.exit("the page's script failed: " + json.dumps(r["exceptionDetails"]))
    return r["result"].get("value")

def picture():
    target = send("Target.createTarget", {"url": "about:blank"})["targetId"]
    session = send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
    send("Emulation.setDeviceMetricsOverride",
         {"width": width, "height": height, "deviceScaleFactor": 2, "mobile": False}, session)
    send("Page.enable", {}, session)
    send("Page.navigate", {"url": url}, session)
    waitevent("Page.loadEventFired", session)
    evaluate("document.fonts.ready.then(() => true)", session)
    sel = json.dumps(hover)
    # the box is moved left as far as it must to stay in the window
    word = evaluate("(() => { const e = document.querySelector(%s); if (!e) return null;"
                    " const r = e.getBoundingClientRect();"
                    " e.style.setProperty('--tip-left', Math.min(0, innerWidth - 246 - r.left) + 'px');"
                    " return {x: r.left + r.width / 2, y: r.top + r.height / 2, title: e.title,"
                    " text: e.textContent, inside: r.bottom <= innerHeight && r.right <= innerWidth}; })()" % sel,
                    session)
    if not word:
        sys.exit("no element " + hover + " in the page")
    if not word["title"]:
        sys.exit(hover + " has no TITLE: " + word["text"])
    if not word["inside"]:
        sys.exit(hover + " (" + word["text"] + ") is outside the window: make SHOT_SIZE larger")
    send("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": word["x"], "y": word["y"]}, session)
    # the word under the pointer, and its TITLE drawn after it (the style
    # that the hover gives, read at the next frames: matches(":hover")
    # does not see a hover made through the protocol)
    drawn = evaluate("new Promise(done => { let n = 0; const look = () => {"
                     " const e = document.querySelector(%s);"
                     " const at = document.elementFromPoint(%f, %f);"
                     " const tip = getComputedStyle(e, '::after').content;"
                     " if (at === e && tip === JSON.stringify(e.title)) done(true);"
                     " else if (++n > 100) done(false); else requestAnimationFrame(look); }; look(); })"
                     % (sel, word["x"], word["y"]), session)
    if not drawn:
        sys.exit("the TITLE of " + word["text"] + " is not drawn with the pointer on it")
    # a picture of the pointer where it stands, for the reader of the picture
    evaluate("(() => { const d = document.createElement('div');"
             " d.style.cssText = 'position:fixed;left:%fpx;top:%fpx;z-index:20;pointer-events:none';"
             " d.innerHTML = '<svg width=\"12\" height=\"19\" viewBox=\"0 0 12 19\">"
             "<path d=\"M0.5 0.5v16l4-4 3 6 2.5-1.2-3-5.8h5.5z\" fill=\"#fff\" stroke=\"#000\"/></svg>';"
             " document.body.appendChild(d); return true; })()" % (word["x"], word["y"]), session)
    evaluate("new Promise(done => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))", session)
    shot = send("Page.captureScreenshot", {"format": "png"}, session)
    with open(out, "wb") as f:
        f.write(base64.b64decode(shot["data"]))
    print("the pointer on %s, its TITLE drawn: %s" % (word["text"], word["title"]))

try:
    picture()
finally:
    browser.terminate()
    browser.wait(30)
PY
    cat "$work/chromium.log" >&2
    die "the picture with the pointer on a word failed"
}
[ -s "$out" ] || die "no picture in $out"
echo "wrote $out"
