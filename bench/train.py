#!/usr/bin/env python3
"""Learns the keys that sorvik-mkdict adds to its lexicon dictionary, with
MeCab as the teacher, and writes mkdict/learned.tsv.  Run by hand:

    bench/train.py [BUILD_DIR]

Needs the packages mecab, mecab-ipadic-utf8, unidic-mecab, the training
documentation (reading.TRAIN_PACKAGES) and the Japanese message catalogues
of the installed applications and games; the held-out packages and files
(reading.heldout) are never read here.  Each line is read by MeCab with
ipadic and with unidic; a span's reading is theirs where both read it
alike (or differ only in voicing, which unidic leaves out at the start of
a short unit: ipadic's), unidic's where ipadic's is one of its known
manual errors (値 ね, 行 くだり: WRONG), and no evidence where they differ
otherwise or either cuts inside the span's ends.  DECIDED holds readings
decided here where both are wrong.  Each round converts the
text with the current dictionary (the filter's longest match); every
match whose ends fall on token boundaries is an observation of its key (a
key of one kanji only where it stands alone, not after another kanji: 上
in 設定上 is no evidence for 上 alone, the key 設定上 is proposed for it);
a key takes its most frequent reading; every wrongly read span without
white space is proposed alone and with the span before it, and a proposal
seen at least MIN_SEEN times at reachable boundary positions, its top
reading covering MIN_SHARE of them, is learned.  Learned keys begin with
a kanji, so that they cannot cut a word that precedes them, and leave the
keys sorvik-mkdict makes by rule (numbers and counters, verb forms) alone.
"""

import collections
import os
import subprocess
import sys

import reading

ROUNDS = 4
MIN_SEEN = 2
MIN_SHARE = 0.6
TRAIN_CHARS = 5_000_000
# readings MeCab with ipadic gives in manuals that must never be learned
WRONG = {"値": "ね", "行": "くだり", "後": "のち", "大文字": "だいもんじ", "引き数": "びきすう",
         "間": "ま"}
# readings decided here where both analysers are wrong (a key that begins
# with one of two characters or more begins with its reading)
DECIDED = {"他": "ほか", "他の": "ほかの", "他に": "ほかに", "その他": "そのた",
           "大文字": "おおもじ"}
DIGITS = "0123456789０１２３４５６７８９"

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build")
lexdir = "/usr/share/mecab/dic/ipadic"
everyday = os.path.join(here, "train-everyday.txt")


def say(*a):
    print(*a, file=sys.stderr, flush=True)


def basepairs():
    r = subprocess.run([os.path.join(build, "sorvik-mkdict"), "-U", "-L", "/dev/null"],
                       capture_output=True, text=True, check=True)
    return [tuple(l.split("\t", 1)) for l in r.stdout.split("\n") if l]


def lexsurfaces():
    """The surfaces of the lexicon's rows."""
    out = set()
    for name in sorted(os.listdir(lexdir)):
        if name.endswith(".csv"):
            with open(os.path.join(lexdir, name), encoding="euc-jp", errors="replace") as f:
                for l in f:
                    out.add(l.split(",", 1)[0])
    return out


def wrong(key, rd):
    """Whether a key's reading holds one of the readings never learned."""
    for k, r in WRONG.items():
        i = key.find(k)
        if i >= 0 and rd.startswith(key[:i]) and rd[i:].startswith(r):
            return True
    return False


# the same letter without its voicing marks, for comparing two readings
_PLAIN = {}
for _a, _b in zip("がぎぐげござじずぜぞだぢづでどばびぶべぼぱぴぷぺぽ",
                  "かきくけこさしすせそたちつてとはひふへほはひふへほ"):
    _PLAIN[ord(_a)] = _b


# ぢ and づ where today's kana write じ and ず (図形 ずけい, not ipadic's づけい)
_MODERN = {ord("ぢ"): "じ", ord("づ"): "ず"}


class Teacher:
    """The two analysers' tokens of a line, and the readings they give."""

    def __init__(self, line, ip, ud):
        self.line, self.ip, self.ud = line, ip, ud
        self.ipb = reading.boundaries(line, ip)
        self.udb = reading.boundaries(line, ud)

    def read(self, s, e):
        """The reading of line[s:e] where both analysers have boundaries at
        its ends: theirs where they agree; where they differ only in the
        voicing of a sound, ipadic's (unidic does not voice the first sound
        of a short unit inside a word: 日曜日 にちようひ); where they differ
        only in ぢ and づ for じ and ず, unidic's (today's kana); where they differ
        otherwise, unidic's if ipadic's is one of its known manual errors,
        else None: no evidence.  None too where either cuts inside an end."""
        if s not in self.udb or e not in self.udb or s not in self.ipb or e not in self.ipb:
            return None
        ir = reading.spanreading(self.line, s, e, [t for t in self.ip if t[0] >= s and t[1] <= e])
        ur = reading.spanreading(self.line, s, e, [t for t in self.ud if t[0] >= s and t[1] <= e])
        if ir == ur or ir.translate(_PLAIN) == ur.translate(_PLAIN):
            return ir
        if ir.translate(_MODERN) == ur.translate(_MODERN):
            return ur
        if wrong(self.line[s:e], ir):
            return ur
        return None


def alone(line, s, e):
    """Whether a span that begins with a lone kanji (体, 体の) stands alone:
    after hiragana, Japanese punctuation or nothing, not after a kanji,
    katakana, a letter, a digit or a placeholder of a message ({n}人, %d
    人) that it would be a suffix of."""
    if s == 0 or (e - s > 1 and reading.iskanji(line[s + 1])):
        return True
    c = line[s - 1]
    return 0x3041 <= ord(c) <= 0x309F or c in "、。「」『』（）【】！？…・"


def oneround(lines, teach, d):
    """Observations and proposals of one pass over the text."""
    obs = collections.defaultdict(collections.Counter)
    props = set()
    reach = []
    for line, t in zip(lines, teach):
        segs = d.segments(line)
        reach.append({s for s, _, _ in segs})
        if t is None:
            continue
        for s, e, r in segs:
            if r is not None and s in t.ipb and e in t.ipb and alone(line, s, e):
                obs[line[s:e]][t.read(s, e)] += 1
        us = reading.units(line, segs, t.ip)
        for i, u in enumerate(us):
            s, e, ours = u[:3]
            text = line[s:e]
            if not reading.haskanji(text) or ours == t.read(s, e):
                continue
            if any(c in reading.SPACE for c in text):
                continue
            props.add(text)
            # with the span before it (設定上, に行っ), and a lone kanji with
            # the span after it (何を)
            near = [line[us[i - 1][0]:e]] if i > 0 else []
            if e - s == 1 and i + 1 < len(us):
                near.append(line[s:us[i + 1][1]])
            for p in near:
                if not any(c in reading.SPACE for c in p):
                    props.add(p)
    return obs, props, reach


def judge(lines, teach, reach, props):
    """Readings of each proposal at the reachable positions where it occurs
    with both ends on token boundaries (elsewhere it is not counted)."""
    lens = collections.defaultdict(set)
    for p in props:
        lens[p[0]].add(len(p))
    seen = collections.defaultdict(collections.Counter)
    for line, t, rs in zip(lines, teach, reach):
        if t is None:
            continue
        for i in rs:
            for n in lens.get(line[i], ()):
                p = line[i:i + n]
                if p not in props:
                    continue
                if i in t.ipb and i + n in t.ipb and alone(line, i, i + n):
                    seen[p][t.read(i, i + n)] += 1
    return seen


def accepted(counter):
    total = sum(counter.values())
    best = [(n, r) for r, n in counter.items() if r is not None]
    if total < MIN_SEEN or not best:
        return None
    n, r = max(best)
    return r if n >= MIN_SHARE * total else None


PARTICLES = "にへをがでとはもて"
# the letters a suffix is read after, and how often it must be seen so
SUFFIXED = [chr(c) for c in range(0x30A1, 0x30F7)] + ["ー"] + \
    [chr(c) for c in range(0x41, 0x5B)] + [chr(c) for c in range(0x61, 0x7B)]
MIN_AFTER = 3
NUMERALS = set("〇一二三四五六七八九十百千万億") | set(DIGITS)


def learnable(k, r):
    """Keys begin with a kanji, or are a particle and a word that ends in
    kana (に行っ いっ, で行っ おこなっ, て行っ いっ), which cannot cut a longer word;
    numbers are left to the keys made by rule."""
    if not (reading.encodable(k) and reading.encodable(r)) or wrong(k, r):
        return False
    if any(ord(c) < 0x20 or ord(c) == 0x7F for c in k + r):
        return False
    if k[0] in PARTICLES and len(k) > 2 and reading.iskanji(k[1]) and \
            0x3041 <= ord(k[-1]) <= 0x309F and r[:1] == k[0]:
        k, r = k[1:], r[1:]
    for dk, dr in DECIDED.items():
        if len(dk) > 1 and k.startswith(dk) and not r.startswith(dr):
            return False
    return reading.iskanji(k[0]) and k[0] not in NUMERALS


def main():
    say("reading the training text")
    lines = [l for l in reading.corpus(reading.TRAIN_PACKAGES, TRAIN_CHARS, 1)
             if reading.encodable(l)]
    docs = len(lines)
    seen = set(lines)
    for f in reading.catalogues():
        for l in reading.catalogtext(f):
            if l not in seen and reading.encodable(l):
                seen.add(l)
                lines.append(l)
    cats = len(lines) - docs
    with open(everyday, encoding="utf-8") as f:
        for l in f:
            l = l.strip()
            if l and not l.startswith("#") and l not in seen and reading.encodable(l):
                seen.add(l)
                lines.append(l)
    say(len(lines), "lines (%d documentation, %d catalogue, %d everyday)," %
        (docs, cats, len(lines) - docs - cats), sum(map(len, lines)),
        "characters; MeCab with ipadic and unidic")
    ip = reading.teacher(lines, reading.IPADIC)
    ud = reading.teacher(lines, reading.UNIDIC)
    teach = [Teacher(l, a, b) if a is not None and b is not None else None
             for l, a, b in zip(lines, ip, ud)]
    base = dict(basepairs())
    made = set(base) - lexsurfaces()
    say(len(made), "keys made by rule, left alone")
    learned = dict(DECIDED)
    for rnd in range(ROUNDS):
        d = reading.Dict(list({**base, **learned}.items()))
        obs, props, reach = oneround(lines, teach, d)
        cur = d.rd
        changed = 0
        for k, c in obs.items():
            r = accepted(c)
            if r is not None and r != cur[k] and k not in made and k not in DECIDED \
                    and learnable(k, r):
                learned[k] = r
                changed += 1
        props = {p for p in props if p not in cur and learnable(p, p)}
        seen = judge(lines, teach, reach, props)
        added = 0
        for p, c in seen.items():
            r = accepted(c)
            if r is not None and r != p and learnable(p, r):
                learned[p] = r
                added += 1
        say("round", rnd + 1, ":", changed, "readings changed,", len(props), "proposals,",
            added, "keys added,", len(learned), "learned")

    # a kanji after a katakana word or a Latin one is its suffix (ファイル名
    # めい, データ型 がた, アドレス帳 ちょう): where the teachers read it
    # so, keys of every katakana and Latin letter before it
    # such a key would cut a longer word that begins with the kanji (ログイン
    # 時間 is not ログイン時 and 間): it is made only for a kanji that is
    # mostly alone there, with keys that keep the longer words seen there
    d = reading.Dict(list({**base, **learned}.items()))
    after = collections.defaultdict(collections.Counter)
    longer = collections.defaultdict(collections.Counter)
    for line, t in zip(lines, teach):
        if t is None:
            continue
        for s, e, r in d.segments(line):
            if r is None or s == 0 or line[s - 1] not in SUFFIXED or not reading.iskanji(line[s]):
                continue
            if s not in t.ipb or s + 1 not in t.ipb:
                if e - s > 1:
                    longer[line[s]][line[s:e]] += 1
            else:
                after[line[s]][t.read(s, s + 1)] += 1
    suffixed = kept = 0
    for k, c in sorted(after.items()):
        r = accepted(c)
        if r is None or r == d.rd.get(k) or k in NUMERALS or wrong(k, r) or not reading.encodable(r):
            continue
        wins = c[r]
        if wins < MIN_AFTER or sum(longer[k].values()) > wins:
            continue
        for x in SUFFIXED:
            if x + k not in learned:
                learned[x + k] = x + r
            for w in longer[k]:
                if x + w not in learned:
                    learned[x + w] = x + d.rd[w]
                    kept += 1
        suffixed += 1
    say(suffixed, "kanji read as suffixes after katakana and Latin letters,", kept,
        "keys keeping longer words")

    learned.update(DECIDED)
    out = os.path.join(root, "mkdict", "learned.tsv")
    with open(out, "w", encoding="utf-8") as f:
        f.write("# Learned keys of sorvik-mkdict: key TAB reading, UTF-8, one a line.\n"
                "# Written by bench/train.py; sorvik-mkdict puts them in place of the\n"
                "# lexicon rows and the keys it makes with the same key.\n")
        for k in sorted(learned):
            f.write(k + "\t" + learned[k] + "\n")
    say("wrote", out, len(learned), "keys")


if __name__ == "__main__":
    main()
