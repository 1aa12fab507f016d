#!/usr/bin/env python3
"""Reading accuracy on the held-out sets of bench/heldout/: an everyday set
(sentences written for it in twelve genres, and story lines of a game's
message catalogues) and a manual set (sentences of documentation and
catalogue help strings), all taken from files that training never reads
(reading.heldout).  Run by hand:

    bench/heldout.py [-e] [-j FILE] [-L learned] [BUILD_DIR]   score
    bench/heldout.py -g        remake the gold readings (SET.gold)
    bench/heldout.py -x        remake the text taken from installed packages
    bench/heldout.py -c FILE...   lines of training text that repeat held-out
                               text (a run of 12 characters of a sentence)

Scoring converts each set with the built sorvik -U and the dictionary of
the built sorvik-mkdict -U (with -L, its learned keys taken from the file
named; checked against the longest-match model here), and scores it,
MeCab with ipadic, MeCab with unidic and kakasi against the gold readings,
per kanji-bearing gold word: a word counts as right when the smallest span
on which the system's segmentation and the gold's both have a boundary
reads as the gold reads it (white space passed over, katakana taken as
hiragana).  Prints the accuracy per system per set and per part of a set
(genre, catalogue, documentation), each system's errors by class (single
kanji, number+counter, other) and sorvik's commonest errors; -e also prints
every sorvik error (TSV: set, class, span, sorvik's reading, the gold's,
sentence), -j writes a summary as JSON to FILE ("-": standard output, and
the report goes to standard error).  A system that is not installed is
left out with a note.  Needs mecab, mecab-ipadic-utf8, unidic-mecab and
kakasi; takes a few seconds.

The gold of a set is made by -g from the set's text: each line is read by
MeCab with ipadic and with unidic (its kana field, the written reading, not
the pronunciation), and cut into the smallest spans on which both have a
boundary.  A span that both read alike takes that reading; a span that
adjudicated.tsv names (in the text around it, so that the decision holds
where that text occurs) takes the reading decided there by hand, and a
decision over several spans joins them (三日 みっか where the analysers cut
三|日).  A disagreement with no decision yet takes both readings as right
and is listed in undecided.tsv.  Gold format: a line "# sentence", then a
line per span "surface TAB reading[|reading...]", then an empty line.
"""

import collections
import gettext
import gzip
import json
import os
import random
import re
import shutil
import subprocess
import sys
import time

import reading

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
hdir = os.path.join(here, "heldout")
IPADIC = "/var/lib/mecab/dic/ipadic-utf8"
UNIDIC = "/var/lib/mecab/dic/unidic"
# the text files of each set
SETS = {"everyday": ["everyday.txt", "everyday-mo.txt"],
        "manual": ["manual.txt", "manual-mo.txt"]}
ADJ = os.path.join(hdir, "adjudicated.tsv")
UNDECIDED = os.path.join(hdir, "undecided.tsv")
DIGITS = set("0123456789０１２３４５６７８９")
NUMERALS = set("〇一二三四五六七八九十百千万億何数幾")
COUNTERS = set("人日月回個分本匹杯冊枚台歳才年時週行件階度番秒円頭羽通点軒曲話着足巻箱部号列倍歩期代位名社局発錠粒缶品問章節面周つ")
MANUAL_DOC, MANUAL_MO, EVERYDAY_MO = 400, 100, 150
SYSTEMS = ["sorvik", "mecab-ipadic", "mecab-unidic", "kakasi"]
CLASSES = ["single kanji", "number+counter", "other"]


def say(*a):
    print(*a, file=sys.stderr, flush=True)


# ---- text -------------------------------------------------------------------

def usable(s):
    """A line every system can take: Shift_JIS and EUC-JP both hold it."""
    try:
        s.encode("shift_jis")
        s.encode("euc_jp")
    except UnicodeEncodeError:
        return False
    return True


def settext(name, withparts=False):
    """The set's sentences, and with withparts the part each comes from: the
    genre heading ("# genre") of the written sentences, "catalogue" for
    the lines of message catalogues, "documentation" for the rest."""
    lines, parts = [], []
    for fn in SETS[name]:
        p = os.path.join(hdir, fn)
        if not os.path.exists(p):
            continue
        part = "catalogue" if fn.endswith("-mo.txt") else \
            "documentation" if name == "manual" else "written"
        for n, l in enumerate(open(p, encoding="utf-8")):
            l = l.rstrip("\n").strip()
            if l.startswith("# ") and fn == "everyday.txt" and n > 0:
                part = l[2:]
            elif l and not l.startswith("#"):
                if not usable(l):
                    raise SystemExit("bench/heldout/%s:%d: not all of it is in Shift_JIS and "
                                     "EUC-JP: %s" % (fn, n + 1, l))
                lines.append(l)
                parts.append(part)
    return (lines, parts) if withparts else lines


# ---- the analysers ----------------------------------------------------------

def analyse(lines, dicdir, field):
    """MeCab's tokens for each line with the dictionary of dicdir: lists of
    (start, end, reading), the reading the hiragana of feature number field
    for a kanji-bearing token and the surface for the others."""
    r = subprocess.run(["mecab", "-d", dicdir, "-O", "", "-F", "%%m\t%%f[%d]\n" % field,
                        "-U", "%m\t\n", "-E", "EOS\n"],
                       input="\n".join(lines) + "\n", capture_output=True, text=True,
                       check=True)
    out, cur = [], []
    for row in r.stdout.split("\n"):
        if row == "EOS":
            out.append(cur)
            cur = []
        elif row:
            surf, _, rd = row.partition("\t")
            if not rd or rd == "*" or not haskana(rd):
                rd = surf
            cur.append((surf, reading.tohiragana(rd) if reading.haskanji(surf) else surf))
    if len(out) != len(lines):
        raise SystemExit("mecab gave %d sentences for %d lines" % (len(out), len(lines)))
    res = []
    for l, toks in zip(lines, out):
        pos, spans = 0, []
        for surf, rd in toks:
            while pos < len(l) and l[pos] in reading.SPACE:
                pos += 1
            if not l.startswith(surf, pos):
                raise SystemExit("mecab token %r not found in %r" % (surf, l))
            spans.append((pos, pos + len(surf), rd))
            pos += len(surf)
        res.append(spans)
    return res


def haskana(s):
    return any(0x3041 <= ord(c) <= 0x30FA for c in s)


def ipadic(lines):
    return analyse(lines, IPADIC, 7)


def unidic(lines):
    return analyse(lines, UNIDIC, 20)


def kakasi(lines):
    """kakasi's tokens for each line: its own segmentation (-w), each word
    then read alone with -JH, which reads it as it does in the line."""
    def run(args, text):
        r = subprocess.run(["kakasi"] + args + ["-ieuc", "-oeuc"],
                           input=text.encode("euc_jp"), capture_output=True, check=True)
        return r.stdout.decode("euc_jp", "replace").split("\n")
    words = run(["-w"], "\n".join(lines) + "\n")[:len(lines)]
    res, flat, where = [], [], []
    for l, w in zip(lines, words):
        pos, spans = 0, []
        for t in w.split(" "):
            if not t:
                continue
            # a word may hold white space of the line that -w left out
            while pos < len(l) and l[pos] in reading.SPACE and l[pos] != t[0]:
                pos += 1
            i, j = pos, 0
            while i < len(l) and j < len(t):
                if l[i] == t[j]:
                    j += 1
                elif l[i] not in reading.SPACE:
                    break
                i += 1
            if j < len(t):
                spans = None
                break
            spans.append([pos, i, t])
            pos = i
        res.append(spans)
        if spans:
            for s in spans:
                if reading.haskanji(s[2]):
                    flat.append(s[2])
                    where.append(s)
    rd = run(["-JH"], "\n".join(flat) + "\n")
    for s, r in zip(where, rd):
        s[2] = r
    return [None if s is None else [tuple(x) for x in s] for s in res]


def sorvikdict(build, learned=None):
    mk = os.path.join(build, "sorvik-mkdict")
    r = subprocess.run([mk, "-U"] + (["-L", learned] if learned else []),
                       capture_output=True, text=True, check=True)
    return [tuple(l.split("\t", 1)) for l in r.stdout.split("\n") if l]


def sorvik(build, lines, dicpath, d):
    """sorvik's segments for each line, and whether the built filter
    converts the text exactly as the longest-match model does."""
    text = "\n".join(lines) + "\n"
    got = subprocess.run([os.path.join(build, "sorvik"), "-U", "-s", "-f", dicpath],
                         input=text.encode("utf-8"), capture_output=True,
                         check=True).stdout.decode("utf-8")
    segs = [d.segments(l) for l in lines]
    want = "\n".join("".join(l[a:b] if r is None else r for a, b, r in s)
                     for l, s in zip(lines, segs)) + "\n"
    return segs, got.replace("\r\n", "\n") == want


# ---- extraction of the text taken from installed packages ----------------

def filetext(f):
    """The text of a documentation file, as training reads it."""
    try:
        if f.endswith((".html", ".htm", ".xhtml", ".page")):
            p = reading._Text()
            p.feed(open(f, encoding="utf-8", errors="replace").read())
            return "".join(p.parts)
        if "/man/ja/" in f and f.endswith(".gz"):
            return reading._man(f)
        if f.endswith(".txt"):
            return open(f, encoding="utf-8", errors="replace").read()
        if f.endswith(".txt.gz"):
            return gzip.open(f, "rt", encoding="utf-8", errors="replace").read()
    except OSError:
        pass
    return ""


def isja(c):
    return reading.iskanji(c) or 0x3041 <= ord(c) <= 0x30FA or c in "ー、。「」"


def sentences(text):
    """Sentences of a text: its paragraphs (lines broken inside one are
    joined) cut after each 。, kept when they read as Japanese prose of a
    sensible length and do not begin in the middle of a phrase."""
    out = []
    for para in re.split(r"\n\s*\n", text):
        ls = [l.strip() for l in para.split("\n") if l.strip()]
        if not ls:
            continue
        p = ls[0]
        for l in ls[1:]:
            p += ("" if isja(p[-1]) and isja(l[0]) else " ") + l
        for x in re.split(r"(?<=。)", p):
            x = re.sub(r"\s+", " ", x).strip()
            if not (12 <= len(x) <= 160) or not reading.haskanji(x) or not usable(x):
                continue
            if x[0] in "のはをがにでともへやよりかねぁぃぅぇぉっゃゅょ、。）)":
                continue
            ja = sum(1 for c in x if isja(c))
            if ja >= 0.5 * len(x) and ("。" in x or ja >= 0.8 * len(x)):
                out.append(x)
    return out


def catalogues():
    """The Japanese message catalogues installed (none of the packages kept
    from every use): the held-out ones, and those training may read."""
    r = subprocess.run(["find", "/usr/share", "/usr/lib", "-name", "*.mo", "-path", "*/ja*/*"],
                       capture_output=True, text=True)
    kept = set(subprocess.run(["dpkg", "-L"] + reading.HELDOUT_PACKAGES, capture_output=True,
                              text=True).stdout.split("\n"))
    fs = sorted(f for f in r.stdout.split("\n") if f and re.search(r"/ja(_JP)?/", f)
                and f not in kept)
    return [f for f in fs if reading.heldout(f)], [f for f in fs if not reading.heldout(f)]


def jakey(s):
    """A sentence as its Japanese characters alone, to find it again in
    text marked up or spaced another way."""
    return "".join(c for c in s if isja(c) and c not in "、。「」")


def motext(f):
    with open(f, "rb") as fp:
        cat = gettext.GNUTranslations(fp)._catalog
    out = []
    for k in sorted(cat, key=str):
        v = cat[k]
        if not v or v == k:
            continue
        v = re.sub(r"<[^<>]*>", "", v)
        v = re.sub(r"\(_[A-Za-z0-9]\)|_(?=[A-Za-z])|&(?=[A-Za-z])", "", v)
        out.append(v)
    return "\n\n".join(out)


def spread(groups, n, seed):
    """n items taken round by round from the shuffled groups, in turn."""
    rnd = random.Random(seed)
    gs = []
    for g in groups:
        g = list(g)
        rnd.shuffle(g)
        gs.append(g)
    out, seen = [], set()
    while len(out) < n and any(gs):
        for g in gs:
            while g:
                x = g.pop()
                if x not in seen:
                    seen.add(x)
                    out.append(x)
                    break
            if len(out) >= n:
                break
    return out


def extract():
    """Sentences of the held-out files, leaving out every sentence that
    text training may read holds too (files repeat one another: pages of
    several architectures, strings shared by catalogues)."""
    groups, seen = [], set()
    for pkg in reading.TRAIN_PACKAGES:
        files = subprocess.run(["dpkg", "-L", pkg], capture_output=True,
                               text=True).stdout.split("\n")
        got = []
        for f in sorted(files):
            if not os.path.isfile(f):
                continue
            if not pkg.endswith("-ja") and not reading._JAPATH.search(f):
                continue
            if reading.heldout(f):
                got += sentences(filetext(f))
            else:
                seen.update(jakey(x) for x in sentences(filetext(f)))
        groups.append(got)
    held, train = catalogues()
    for f in train:
        seen.update(jakey(x) for x in sentences(motext(f)))
    groups = [[x for x in g if jakey(x) not in seen] for g in groups]
    for pkg, g in zip(reading.TRAIN_PACKAGES, groups):
        say(pkg, len(g), "sentences of held-out files alone")
    manual = spread(groups, MANUAL_DOC, 19)
    story, help_ = [], []
    for f in held:
        got = [x for x in sentences(motext(f)) if jakey(x) not in seen]
        say(f, len(got), "catalogue lines alone")
        (story if "/wesnoth-" in f else help_).append(got)
    evmo = spread(story, EVERYDAY_MO, 19)
    manmo = spread(help_, MANUAL_MO, 19)
    for fn, lines, what in (("manual.txt", manual, "documentation, held-out files"),
                            ("manual-mo.txt", manmo, "catalogue help strings, held-out files"),
                            ("everyday-mo.txt", evmo, "catalogue story lines, held-out files")):
        with open(os.path.join(hdir, fn), "w", encoding="utf-8") as f:
            f.write("# %s (bench/heldout.py -x)\n" % what)
            for l in lines:
                f.write(l + "\n")
        say(fn, len(lines), "lines")


# ---- gold -------------------------------------------------------------------

def spans(line, a, b):
    """The smallest spans on which both token lists have a boundary: (start,
    end, reading by a, reading by b); the gaps of white space are left out."""
    ba = reading.boundaries(line, a)
    bb = reading.boundaries(line, b)
    both = sorted((ba & bb))
    ia = ib = 0
    res = []
    for s, e in zip(both, both[1:]):
        ta, tb = [], []
        while ia < len(a) and a[ia][1] <= e:
            ta.append(a[ia])
            ia += 1
        while ib < len(b) and b[ib][1] <= e:
            tb.append(b[ib])
            ib += 1
        if not ta and not tb:
            continue          # white space between tokens
        s = min([t[0] for t in ta + tb])
        res.append((s, e, reading.tohiragana(reading.spanreading(line, s, e, ta)),
                    reading.tohiragana(reading.spanreading(line, s, e, tb))))
    return res


def readadj():
    """The hand decisions: (context, start of the surface in it, surface,
    readings).  A line of adjudicated.tsv is the surface in brackets within
    some of its sentence's text, TAB, the reading (several a reader may
    take: a|b); what follows another TAB is a note."""
    adj = []
    if os.path.exists(ADJ):
        for n, l in enumerate(open(ADJ, encoding="utf-8"), 1):
            l = l.rstrip("\n")
            if not l or l.startswith("#"):
                continue
            x = l.split("\t")
            m = re.fullmatch(r"([^\[\]]*)\[([^\[\]]+)\]([^\[\]]*)", x[0])
            if len(x) < 2 or not m or not x[1]:
                raise SystemExit("adjudicated.tsv:%d: want left[surface]right TAB reading" % n)
            adj.append((m.group(1) + m.group(2) + m.group(3), len(m.group(1)), m.group(2),
                        reading.tohiragana(x[1]), n))
    # the longest context decides where several name the same span
    adj.sort(key=lambda a: -len(a[0]))
    return adj


def decide(line, sp, adj, used):
    """The spans of a line with the decisions applied: a decision names one
    span, or several in a row, which it joins into one."""
    starts = {s: i for i, (s, e, _, _) in enumerate(sp)}
    ends = {e: i for i, (s, e, _, _) in enumerate(sp)}
    dec = {}
    taken = set()
    for ctx, off, surf, rd, n in adj:
        pos = line.find(ctx)
        while pos >= 0:
            s = pos + off
            e = s + len(surf)
            if s in starts and e in ends:
                rng = range(starts[s], ends[e] + 1)
                if not taken & set(rng):
                    taken |= set(rng)
                    dec[starts[s]] = (ends[e], rd)
                used.add(n)
            pos = line.find(ctx, pos + 1)
    out, i = [], 0
    while i < len(sp):
        if i in dec:
            j, rd = dec[i]
            out.append((sp[i][0], sp[j][1], rd))
            i = j + 1
        else:
            out.append(sp[i])
            i += 1
    return out


def context(line, s, e):
    a = max(0, s - 4)
    return line[a:s] + "[" + line[s:e] + "]" + line[e:e + 4]


def makegold():
    adj = readadj()
    used = set()
    undecided = []
    for name in SETS:
        lines = [l for l in settext(name)]
        a, b = ipadic(lines), unidic(lines)
        nagree = ndis = ndecided = 0
        with open(os.path.join(hdir, name + ".gold"), "w", encoding="utf-8") as f:
            for line, ta, tb in zip(lines, a, b):
                f.write("# " + line + "\n")
                for sp in decide(line, spans(line, ta, tb), adj, used):
                    s, e, surf = sp[0], sp[1], line[sp[0]:sp[1]]
                    if len(sp) == 3:
                        rd = sp[2]
                        ndecided += reading.haskanji(surf)
                    elif sp[2] == sp[3]:
                        rd = sp[2]
                    else:
                        rd = sp[2] + "|" + sp[3]
                        undecided.append((context(line, s, e), sp[2], sp[3], name))
                    if reading.haskanji(surf):
                        nagree += len(sp) == 4 and sp[2] == sp[3]
                        ndis += len(sp) == 4 and sp[2] != sp[3]
                    f.write(surf + "\t" + rd + "\n")
                f.write("\n")
        say("%s: %d sentences; kanji-bearing spans: %d read alike, %d decided by hand, "
            "%d undecided" % (name, len(lines), nagree, ndecided, ndis))
    for ctx, off, surf, rd, n in adj:
        if n not in used:
            say("adjudicated.tsv:%d: %s[%s]%s is in no sentence as a run of spans" %
                (n, ctx[:off], surf, ctx[off + len(surf):]))
    with open(UNDECIDED, "w", encoding="utf-8") as f:
        f.write("# context\tipadic\tunidic\tset\n")
        for u in undecided:
            f.write("\t".join(u) + "\n")
    say("%d undecided disagreements in %s" % (len(undecided), os.path.relpath(UNDECIDED, root)))


def readgold(name):
    """The set's sentences and, per sentence, the gold tokens (start, end,
    readings): a span's readings are the alternatives a reader may take."""
    lines, golds = [], []
    path = os.path.join(hdir, name + ".gold")
    cur = None
    for l in open(path, encoding="utf-8"):
        l = l.rstrip("\n")
        if l.startswith("# "):
            lines.append(l[2:])
            cur, pos = [], 0
            golds.append(cur)
        elif l:
            surf, rd = l.split("\t")
            line = lines[-1]
            while line[pos] in reading.SPACE:
                pos += 1
            assert line.startswith(surf, pos), (surf, line)
            cur.append((pos, pos + len(surf), rd.split("|")))
            pos += len(surf)
    return lines, golds


# ---- scoring ----------------------------------------------------------------

def matches(text, line, pos, end, gold, gi):
    """Whether text reads line[pos:end] as the gold tokens from gi do, any
    of a token's readings taken (katakana counts as hiragana, and white
    space, which text has none of, is passed over)."""
    if pos == end:
        return text == ""
    if line[pos] in reading.SPACE:
        return matches(text, line, pos + 1, end, gold, gi)
    if gi < len(gold) and gold[gi][0] == pos:
        s, e, rds = gold[gi]
        return any(text.startswith(r) and matches(text[len(r):], line, e, end, gold, gi + 1)
                   for r in rds)
    return text.startswith(reading.tohiragana(line[pos])) and \
        matches(text[1:], line, pos + 1, end, gold, gi)


def score(line, gold, segs):
    """Per unit of the system's segments segs (start, end, reading or None)
    and the gold: (start, end, the system's reading, gold tokens inside,
    right).  Only units with kanji-bearing gold tokens are given."""
    tb = {0, len(line)}
    for s, e, _ in gold:
        tb.add(s)
        tb.add(e)
    res, gi, start, mine = [], 0, 0, []
    for seg in segs:
        mine.append(seg)
        e = seg[1]
        if e not in tb:
            continue
        inside = []
        while gi < len(gold) and gold[gi][1] <= e:
            inside.append(gold[gi])
            gi += 1
        if any(reading.haskanji(line[s:t]) for s, t, _ in inside):
            ours = reading.tohiragana("".join(line[a:b] if r is None else r for a, b, r in mine))
            ours = "".join(c for c in ours if c not in reading.SPACE)
            res.append((start, e, ours, inside, matches(ours, line, start, e, inside, 0)))
        start, mine = e, []
    return res


def tosegs(line, toks):
    """A token list as segments covering the line (gaps copied)."""
    segs, pos = [], 0
    for s, e, r in toks:
        for i in range(pos, s):
            segs.append((i, i + 1, None))
        segs.append((s, e, r))
        pos = e
    for i in range(pos, len(line)):
        segs.append((i, i + 1, None))
    return segs


def errclass(line, u):
    """single kanji: the span is one kanji, read alone; number+counter: a
    numeral (digits, or kanji numerals before a counter); other."""
    s, e = u[0], u[1]
    text = line[s:e]
    if any(c in DIGITS for c in text):
        return "number+counter"
    for i, c in enumerate(text):
        if c in NUMERALS:
            j = i
            while j < len(text) and text[j] in NUMERALS:
                j += 1
            if j < len(text) and text[j] in COUNTERS:
                return "number+counter"
    kw = [t for t in u[3] if reading.haskanji(line[t[0]:t[1]])]
    if len(kw) == 1 and kw[0][1] - kw[0][0] == 1 and sum(map(reading.iskanji, text)) == 1:
        return "single kanji"
    return "other"


def usage():
    raise SystemExit("usage: bench/heldout.py [-e] [-j FILE] [-L learned] [BUILD_DIR]\n"
                     "       bench/heldout.py -g | -x | -c FILE...")


def overlap(files, run=12):
    """The lines of files (text meant for training) that hold a run of
    run characters of a held-out sentence; 1 when there is any."""
    grams = {}
    for name in SETS:
        for l in settext(name):
            for i in range(len(l) - run + 1):
                grams.setdefault(l[i:i + run], l)
    found = 0
    for fn in files:
        for n, l in enumerate(open(fn, encoding="utf-8", errors="replace"), 1):
            l = l.rstrip("\n")
            hit = next((grams[l[i:i + run]] for i in range(len(l) - run + 1)
                        if l[i:i + run] in grams), None)
            if hit is not None:
                print("%s:%d: %s\n    held out: %s" % (fn, n, l, hit))
                found += 1
    say("%d lines repeat held-out text" % found)
    return 1 if found else 0


def available():
    """The systems that can run here, and a note on those that cannot."""
    have, notes = [], []
    for sysname in SYSTEMS:
        if sysname == "mecab-unidic" and not os.path.isdir(UNIDIC):
            notes.append("mecab-unidic: no %s (unidic-mecab)" % UNIDIC)
        elif sysname == "kakasi" and not shutil.which("kakasi"):
            notes.append("kakasi: not installed")
        else:
            have.append(sysname)
    return have, notes


def runall(build, learned, lines, have):
    """Each system's segments for each line (None for a line it could not
    be placed on), and whether the built sorvik converts as the model."""
    pairs = sorvikdict(build, learned)
    d = reading.Dict(pairs)
    os.makedirs(os.path.join(here, "data"), exist_ok=True)
    dicpath = os.path.join(here, "data", "heldout-utf8.dic")
    with open(dicpath, "w", encoding="utf-8") as f:
        for k, v in pairs:
            f.write(k + "\t" + v + "\n")
    segs, same = sorvik(build, lines, dicpath, d)
    toks = {"sorvik": segs}
    run = {"mecab-ipadic": ipadic, "mecab-unidic": unidic, "kakasi": kakasi}
    for sysname in have[1:]:
        toks[sysname] = [None if t is None else tosegs(l, t)
                         for l, t in zip(lines, run[sysname](lines))]
    return toks, same, len(pairs)


def main():
    args = sys.argv[1:]
    if args[:1] == ["-g"]:
        makegold()
        return 0
    if args[:1] == ["-x"]:
        extract()
        return 0
    if args[:1] == ["-c"] and len(args) > 1:
        return overlap(args[1:])
    allerrs, jsonpath, learned = False, None, None
    while args and args[0].startswith("-"):
        if args[0] == "-e":
            allerrs = True
            args = args[1:]
        elif args[0] in ("-j", "-L") and len(args) > 1:
            if args[0] == "-j":
                jsonpath = args[1]
            else:
                learned = args[1]
            args = args[2:]
        else:
            usage()
    if len(args) > 1:
        usage()
    build = args[0] if args else os.path.join(root, "build")
    out = sys.stderr if jsonpath == "-" else sys.stdout
    t0 = time.time()
    have, notes = available()

    summary = {"learned": learned or "built in", "sets": {}}
    errors = []
    for name in SETS:
        lines, golds = readgold(name)
        text, parts = settext(name, True)
        if lines != text:
            raise SystemExit("bench/heldout/%s.gold is not made from the set's text: "
                             "run bench/heldout.py -g" % name)
        toks, same, ndict = runall(build, learned, lines, have)
        summary["dictionary"] = ndict
        words = [sum(1 for s, e, _ in g if reading.haskanji(l[s:e]))
                 for l, g in zip(lines, golds)]
        total = sum(words)
        right = collections.defaultdict(collections.Counter)
        wrong = collections.defaultdict(collections.Counter)
        for sysname in have:
            for n, (line, gold) in enumerate(zip(lines, golds)):
                sg = toks[sysname][n]
                if sg is None:
                    continue
                for u in score(line, gold, sg):
                    k = sum(1 for s, e, _ in u[3] if reading.haskanji(line[s:e]))
                    if u[4]:
                        right[sysname][parts[n]] += k
                        continue
                    c = errclass(line, u)
                    wrong[sysname][c] += k
                    if sysname == "sorvik":
                        errors.append((name, c, line[u[0]:u[1]], u[2],
                                       "".join(goldtext(line, u)), line, k))
        pw = collections.Counter()
        for n, w in enumerate(words):
            pw[parts[n]] += w
        cls = wrong["sorvik"]
        st = {"sentences": len(lines), "words": total,
              "right": {x: sum(right[x].values()) for x in have},
              "accuracy": {x: round(100.0 * sum(right[x].values()) / total, 2) for x in have},
              "parts": {p: {"words": pw[p],
                            "accuracy": {x: round(100.0 * right[x][p] / pw[p], 2)
                                         for x in have}} for p in pw},
              "errors": {x: {c: wrong[x][c] for c in CLASSES} for x in have},
              "sorvik_as_model": same}
        summary["sets"][name] = st

        print("%s: %d sentences, %d kanji-bearing words%s" %
              (name, len(lines), total, "" if same else
               " (the built sorvik does NOT convert as the model does)"), file=out)
        for x in have:
            print("  %-13s %6.2f%%  (%d wrong)" % (x, st["accuracy"][x],
                                                   total - st["right"][x]), file=out)
        if len(pw) > 1:
            print("  by part:\n    %-14s %6s %s" % ("", "words", " ".join("%13s" % x for x in have)),
                  file=out)
            for p in pw:
                print("    %-14s %6d %s" % (p, pw[p], " ".join(
                    "%12.2f%%" % st["parts"][p]["accuracy"][x] for x in have)), file=out)
        print("  errors by class:\n    %-14s %6s %s" % ("", "", " ".join("%13s" % x for x in have)),
              file=out)
        for c in CLASSES:
            print("    %-14s %6s %s" % (c, "", " ".join(
                "%5d (%5.2f%%)" % (wrong[x][c], 100.0 * wrong[x][c] / total) for x in have)),
                file=out)
        print("  sorvik's commonest errors (span reading/gold):", file=out)
        for c in CLASSES:
            ex = collections.Counter((er[2], er[3], er[4]) for er in errors
                                     if er[0] == name and er[1] == c)
            eg = "; ".join("%s %s/%s%s" % (a, b, g, " x%d" % m if m > 1 else "")
                           for (a, b, g), m in ex.most_common(8))
            print("    %-15s %s" % (c, eg), file=out)
    for nt in notes:
        print("not measured: " + nt, file=out)
    if allerrs:
        print("# set\tclass\tsurface\tsorvik\tgold\tsentence", file=out)
        for er in errors:
            print("\t".join(er[:6]), file=out)
    if jsonpath:
        js = json.dumps(summary, ensure_ascii=False, indent=1)
        if jsonpath == "-":
            print(js)
        else:
            with open(jsonpath, "w", encoding="utf-8") as f:
                f.write(js + "\n")
    say("%.1f s" % (time.time() - t0))
    return 0 if all(st["sorvik_as_model"] for st in summary["sets"].values()) else 1


def goldtext(line, u):
    s, e, _, inside, _ = u
    out, pos = [], s
    for a, b, rds in inside:
        out.append(line[pos:a])
        out.append("|".join(rds))
        pos = b
    out.append(line[pos:e])
    return out


if __name__ == "__main__":
    sys.exit(main())
