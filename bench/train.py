#!/usr/bin/env python3
"""Learns the keys that sorvik-mkdict adds to its lexicon dictionary, with
MeCab as the teacher, and writes dict/learned.tsv.  Run by hand:

    bench/train.py [BUILD_DIR]

Needs the packages mecab, mecab-ipadic, mecab-ipadic-utf8 and the training
documentation (reading.TRAIN_PACKAGES); the held-out packages are never
read here.  Each round converts the text with the current dictionary (the
filter's longest match); every match whose ends fall on MeCab token
boundaries is an observation of its key; a key takes its most frequent
reading; every wrongly read span without white space is proposed alone and
with the span before it, and a proposal seen at least MIN_SEEN times at
reachable boundary positions (both its ends on token boundaries), its top
reading covering MIN_SHARE of them, is learned.  Then the digit + counter
keys and 行目 are added, and keys protecting the learned keys that do not
begin with a kanji.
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
DIGITS = "0123456789０１２３４５６７８９"

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build")
lexdir = "/usr/share/mecab/dic/ipadic"


def say(*a):
    print(*a, file=sys.stderr, flush=True)


def basepairs():
    r = subprocess.run([os.path.join(build, "sorvik-mkdict"), "-U", "-L", "/dev/null"],
                       capture_output=True, text=True, check=True)
    return [tuple(l.split("\t", 1)) for l in r.stdout.split("\n") if l]


def counters():
    """Surface -> reading of the counters (名詞,接尾,助数詞), the cheapest row."""
    best = {}
    for name in sorted(os.listdir(lexdir)):
        if not name.endswith(".csv"):
            continue
        with open(os.path.join(lexdir, name), encoding="euc-jp", errors="replace") as f:
            for l in f:
                x = l.rstrip("\n").split(",")
                if len(x) != 13 or x[4:7] != ["名詞", "接尾", "助数詞"] or x[11] == "*":
                    continue
                if not reading.haskanji(x[0]):
                    continue
                cost = int(x[3])
                if x[0] not in best or cost < best[x[0]][0]:
                    best[x[0]] = (cost, reading.tohiragana(x[11]))
    return {k: v[1] for k, v in best.items()}


def oneround(lines, toks, d):
    """Observations and proposals of one pass over the text."""
    obs = collections.defaultdict(collections.Counter)
    props = set()
    reach = []
    for line, tk in zip(lines, toks):
        segs = d.segments(line)
        reach.append({s for s, _, _ in segs})
        if tk is None:
            continue
        tb = reading.boundaries(line, tk)
        for s, e, r in segs:
            if r is not None and s in tb and e in tb:
                inside = [t for t in tk if t[0] >= s and t[1] <= e]
                obs[line[s:e]][reading.spanreading(line, s, e, inside)] += 1
        us = reading.units(line, segs, tk)
        for i, u in enumerate(us):
            s, e, ours, theirs = u[:4]
            text = line[s:e]
            if ours == theirs or not reading.haskanji(text):
                continue
            if any(c in reading.SPACE for c in text):
                continue
            props.add(text)
            if i > 0:
                p = line[us[i - 1][0]:e]
                if not any(c in reading.SPACE for c in p):
                    props.add(p)
    return obs, props, reach


def judge(lines, toks, reach, props):
    """Readings of each proposal at the reachable positions where it occurs
    with both ends on token boundaries (elsewhere it is not counted: the
    protecting keys keep it from cutting longer words)."""
    lens = collections.defaultdict(set)
    for p in props:
        lens[p[0]].add(len(p))
    seen = collections.defaultdict(collections.Counter)
    for line, tk, rs in zip(lines, toks, reach):
        if tk is None:
            continue
        tb = reading.boundaries(line, tk)
        for i in rs:
            for n in lens.get(line[i], ()):
                p = line[i:i + n]
                if p not in props:
                    continue
                if i in tb and i + n in tb:
                    inside = [t for t in tk if t[0] >= i and t[1] <= i + n]
                    seen[p][reading.spanreading(line, i, i + n, inside)] += 1
    return seen


def accepted(counter):
    total = sum(counter.values())
    best = [(n, r) for r, n in counter.items() if r is not None]
    if total < MIN_SEEN or not best:
        return None
    n, r = max(best)
    return r if n >= MIN_SHARE * total else None


def main():
    say("reading the training text")
    lines = [l for l in reading.corpus(reading.TRAIN_PACKAGES, TRAIN_CHARS, 1)
             if reading.encodable(l)]
    say(len(lines), "lines,", sum(map(len, lines)), "characters; MeCab")
    toks = reading.teacher(lines)
    base = dict(basepairs())
    learned = {}
    for rnd in range(ROUNDS):
        d = reading.Dict(list({**base, **learned}.items()))
        obs, props, reach = oneround(lines, toks, d)
        cur = d.rd
        changed = 0
        for k, c in obs.items():
            r = accepted(c)
            if r is not None and r != cur[k] and reading.encodable(r):
                learned[k] = r
                changed += 1
        props = {p for p in props if p not in cur}
        seen = judge(lines, toks, reach, props)
        added = 0
        for p, c in seen.items():
            r = accepted(c)
            if r is not None and r != p and reading.encodable(r):
                learned[p] = r
                added += 1
        say("round", rnd + 1, ":", changed, "readings changed,", len(props), "proposals,",
            added, "keys added,", len(learned), "learned")

    ctr = counters()
    numbered = {}
    for x, r in ctr.items():
        for dg in DIGITS:
            numbered[dg + x] = dg + r
    numbered["行目"] = "ぎょうめ"

    # a learned key C+T, C its leading run of characters other than kanji,
    # must not cut a longer word W that begins with T: C+W is read as
    # C+reading(W) (の中間 is not cut by の中, 1文字 not by 1文).  Only the
    # words W of the training text are taken, and for the digit + counter
    # keys only those that follow a digit there: every lexicon word would
    # be over 100,000 keys, and 400,000 more for the digits.
    full = {**base, **learned, **numbered}
    bystart = collections.defaultdict(list)
    for w in base:
        bystart[w[0]].append(w)
    intext, afterdigit = set(), set()
    for line in lines:
        for i in range(len(line)):
            for w in bystart.get(line[i], ()):
                if line.startswith(w, i):
                    intext.add(w)
                    if i > 0 and line[i - 1] in DIGITS:
                        afterdigit.add(w)
    protect = {}
    for k in list(learned) + list(numbered):
        if reading.iskanji(k[0]) or len(k) < 2:
            continue
        n = 1
        while n < len(k) - 1 and not reading.iskanji(k[n]):
            n += 1
        c, t = k[:n], k[n:]
        for w in bystart.get(t[0], ()):
            if len(w) <= len(t) or not w.startswith(t):
                continue
            if w not in (afterdigit if k in numbered else intext):
                continue
            if c + w not in full:
                protect[c + w] = c + full[w]
    learned.update(numbered)
    learned.update(protect)
    say(len(protect), "protecting keys,", len(numbered), "digit + counter keys")

    out = os.path.join(root, "dict", "learned.tsv")
    with open(out, "w", encoding="utf-8") as f:
        f.write("# Learned keys of sorvik-mkdict: key TAB reading, UTF-8, one a line.\n"
                "# Written by bench/train.py; sorvik-mkdict puts them in place of the\n"
                "# lexicon rows with the same key.\n")
        for k in sorted(learned):
            if reading.encodable(k) and reading.encodable(learned[k]):
                f.write(k + "\t" + learned[k] + "\n")
    say("wrote", out, len(learned), "keys")


if __name__ == "__main__":
    main()
