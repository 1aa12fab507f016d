"""Shared by bench/train.py and bench/accuracy.py: Japanese documentation
text from installed Debian packages, MeCab as the teacher, the filter's
longest-match conversion, and the alignment of the two segmentations."""

import gzip
import html.parser
import os
import random
import re
import subprocess
import zlib

TRAIN_PACKAGES = ["debian-policy-ja", "developers-reference-ja", "aptitude-doc-ja",
                  "debian-edu-doc-ja", "libreoffice-help-ja", "kicad-doc-ja",
                  "debian-edu-doc-legacy-ja", "lilypond-doc-html-ja", "debian-handbook",
                  "installation-guide-amd64", "debian-history", "gnome-user-docs",
                  "groonga-doc"]
HELDOUT_PACKAGES = ["manpages-ja", "manpages-ja-dev", "debian-reference-ja",
                    "debian-faq-ja", "maint-guide-ja", "gimp-help-ja"]
SPACE = " \t\u3000"
# the Japanese files of a package that holds many languages
_JAPATH = re.compile(r"/ja(-JP)?/|\.ja\.")


def heldout(path):
    """Whether the sentences of a file are kept for measuring alone: about a
    tenth of the files, chosen by their path, which training never reads."""
    return zlib.crc32(path.encode()) % 10 == 0


def iskanji(c):
    o = ord(c)
    return (0x3400 <= o <= 0x4DBF or 0x4E00 <= o <= 0x9FFF or 0xF900 <= o <= 0xFAFF
            or c in "々〆〇")


def haskanji(s):
    return any(iskanji(c) for c in s)


def tohiragana(s):
    out = []
    for c in s:
        o = ord(c)
        if 0x30A1 <= o <= 0x30F3 or o in (0x30FD, 0x30FE):
            c = chr(o - 0x60)
        out.append(c)
    return "".join(out)


class _Text(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parts = []
        self.skip = 0

    def handle_starttag(self, tag, attrs):
        if tag in ("script", "style"):
            self.skip += 1
        elif tag in ("p", "br", "div", "li", "tr", "td", "th", "h1", "h2", "h3", "h4",
                     "pre", "dt", "dd", "title"):
            self.parts.append("\n")

    def handle_endtag(self, tag):
        if tag in ("script", "style") and self.skip:
            self.skip -= 1
        elif tag in ("p", "div", "li", "td", "th", "h1", "h2", "h3", "h4", "pre", "dt", "dd"):
            self.parts.append("\n")

    def handle_data(self, data):
        if not self.skip:
            self.parts.append(data)


def _man(path):
    r = subprocess.run(["man", "-l", "-Tutf8", path], capture_output=True,
                       env=dict(os.environ, MANWIDTH="2000", LC_ALL="C.UTF-8"))
    t = r.stdout.decode("utf-8", "replace")
    # overstrike bold and underline of the terminal device
    out, i = [], 0
    while i < len(t):
        if i + 2 < len(t) and t[i + 1] == "\b":
            i += 2
            continue
        out.append(t[i])
        i += 1
    return "".join(out)


def packagetext(pkg):
    """The Japanese lines of a package's documentation, in file order."""
    files = subprocess.run(["dpkg", "-L", pkg], capture_output=True, text=True).stdout.split("\n")
    lines = []
    for f in sorted(files):
        if not os.path.isfile(f) or heldout(f):
            continue
        if not pkg.endswith("-ja") and not _JAPATH.search(f):
            continue
        try:
            if f.endswith((".html", ".htm", ".xhtml", ".page")):
                p = _Text()
                p.feed(open(f, encoding="utf-8", errors="replace").read())
                text = "".join(p.parts)
            elif "/man/ja/" in f and f.endswith(".gz"):
                text = _man(f)
            elif f.endswith(".txt"):
                text = open(f, encoding="utf-8", errors="replace").read()
            elif f.endswith(".txt.gz"):
                text = gzip.open(f, "rt", encoding="utf-8", errors="replace").read()
            else:
                continue
        except OSError:
            continue
        for l in text.split("\n"):
            l = l.strip()
            if haskanji(l) and len(l) < 2000:
                lines.append(l)
    return lines


def corpus(pkgs, limit, seed):
    """Distinct Japanese lines of the packages, at most limit characters,
    sampled evenly with a fixed seed."""
    seen, lines = set(), []
    for p in pkgs:
        for l in packagetext(p):
            if l not in seen:
                seen.add(l)
                lines.append(l)
    rnd = random.Random(seed)
    rnd.shuffle(lines)
    out, n = [], 0
    for l in lines:
        if n >= limit:
            break
        out.append(l)
        n += len(l)
    return out


def catalogues():
    """The Japanese message catalogues installed (applications and games),
    the held-out ones left out."""
    r = subprocess.run(["find", "/usr/share", "/usr/lib", "-name", "*.mo", "-path", "*/ja*/*"],
                       capture_output=True, text=True)
    return sorted(f for f in r.stdout.split("\n") if f and not heldout(f)
                  and re.search(r"/ja(_JP)?/", f))


def catalogtext(f):
    """The translated messages of a catalogue, one paragraph each, markup
    and mnemonic marks taken out."""
    import gettext
    with open(f, "rb") as fp:
        try:
            cat = gettext.GNUTranslations(fp)._catalog
        except (OSError, UnicodeDecodeError, ValueError):
            return []
    out = []
    for k in sorted(cat, key=str):
        v = cat[k]
        if not v or v == k:
            continue
        v = re.sub(r"<[^<>]*>", "", v)
        v = re.sub(r"\(_[A-Za-z0-9]\)|_(?=[A-Za-z])|&(?=[A-Za-z])", "", v)
        for l in v.split("\n"):
            l = l.strip()
            if haskanji(l) and len(l) < 2000:
                out.append(l)
    return out


def encodable(s):
    try:
        s.encode("shift_jis")
        return True
    except UnicodeEncodeError:
        return False


IPADIC = "/var/lib/mecab/dic/ipadic-utf8"
UNIDIC = "/var/lib/mecab/dic/unidic"
# the feature holding the written reading, by dictionary
READING_FIELD = {IPADIC: 7, UNIDIC: 20}


def teacher(lines, dicdir=IPADIC):
    """MeCab's tokens for each line with the dictionary of dicdir (ipadic
    or unidic, its kana field: the written reading): lists of (start, end,
    reading), the reading in hiragana for kanji-bearing tokens and the
    surface for the others.  None for a line whose tokens cannot be
    placed."""
    r = subprocess.run(["mecab", "-d", dicdir, "-O", "", "-F",
                        "%%m\t%%f[%d]\n" % READING_FIELD[dicdir], "-U", "%m\t\n",
                        "-E", "EOS\n"],
                       input="\n".join(lines) + "\n", capture_output=True, text=True, check=True)
    out, cur = [], []
    for row in r.stdout.split("\n"):
        if row == "EOS":
            out.append(cur)
            cur = []
        elif row:
            surf, _, rd = row.partition("\t")
            if not rd or rd == "*" or not any(0x3041 <= ord(c) <= 0x30FA for c in rd):
                rd = surf
            cur.append((surf, tohiragana(rd) if haskanji(surf) else surf))
    res = []
    for l, toks in zip(lines, out):
        pos, spans = 0, []
        for surf, rd in toks:
            while pos < len(l) and l[pos] in SPACE:
                pos += 1
            if not l.startswith(surf, pos):
                spans = None
                break
            spans.append((pos, pos + len(surf), rd))
            pos += len(surf)
        res.append(spans)
    return res


class Dict:
    """Keys and readings with the filter's search: at each position the
    longest key the text begins with, scanning resumed after it."""

    def __init__(self, pairs):
        self.rd = dict(pairs)
        self.lens = {}
        for k in self.rd:
            self.lens.setdefault(k[0], set()).add(len(k))
        for c in self.lens:
            self.lens[c] = sorted(self.lens[c], reverse=True)

    def segments(self, line):
        """(start, end, replacement or None) covering the line."""
        segs, i, n = [], 0, len(line)
        while i < n:
            for k in self.lens.get(line[i], ()):
                if i + k <= n and line[i:i + k] in self.rd:
                    segs.append((i, i + k, self.rd[line[i:i + k]]))
                    i += k
                    break
            else:
                segs.append((i, i + 1, None))
                i += 1
        return segs


def readdict(path):
    pairs = []
    with open(path, encoding="utf-8") as f:
        for l in f:
            l = l.rstrip("\n")
            if l and not l.startswith("#") and "\t" in l:
                k, v = l.split("\t", 1)
                pairs.append((k, v))
    return pairs


def boundaries(line, toks):
    """The positions where the teacher's segmentation has a boundary."""
    tb = {0, len(line)}
    for s, e, _ in toks:
        tb.add(s)
        tb.add(e)
    return tb


def units(line, segs, toks):
    """The smallest spans on which both segmentations have a boundary:
    (start, end, our reading, the teacher's reading, our segments, tokens).
    White space, which MeCab leaves out, stays as it is in both readings."""
    tb = boundaries(line, toks)
    res, ti, start, myseg = [], 0, 0, []
    for seg in segs:
        myseg.append(seg)
        e = seg[1]
        if e not in tb:
            continue
        mytok = []
        while ti < len(toks) and toks[ti][1] <= e:
            mytok.append(toks[ti])
            ti += 1
        ours = "".join(line[a:b] if r is None else r for a, b, r in myseg)
        res.append((start, e, ours, spanreading(line, start, e, mytok), myseg, mytok))
        start, myseg = e, []
    return res


def spanreading(line, start, end, toks):
    """The teacher's reading of line[start:end], built token by token."""
    out, pos = [], start
    for s, e, r in toks:
        out.append(line[pos:s])
        out.append(r)
        pos = e
    out.append(line[pos:end])
    return "".join(out)
