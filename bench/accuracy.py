#!/usr/bin/env python3
"""Reading accuracy of the sorvik-mkdict dictionary on unseen text: the
readings of sorvik's longest match against MeCab's (mecab -Oyomi, token
by token), per kanji-bearing word, compared over the smallest span on
which both segmentations have a boundary.  Run by hand:

    bench/accuracy.py [BUILD_DIR]   (BENCH_ACC_CHARS: text size, 300000)

Prints the agreement, the disagreements by class with examples, the
dictionary's size and sorvik's load time for it; checks on the way that
the built sorvik converts the text exactly as the model here does.
"""

import collections
import os
import subprocess
import sys
import time

import reading

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build")
chars = int(os.environ.get("BENCH_ACC_CHARS", "300000"))
data = os.path.join(here, "data")
DIGITS = set("0123456789０１２３４５６７８９")


def iskata(c):
    return 0x30A1 <= ord(c) <= 0x30FA or c == "ー"


def ishira(c):
    return 0x3041 <= ord(c) <= 0x309F


def errclass(line, u):
    s, e, ours, theirs, segs, toks = u
    text = line[s:e]
    tb = {t[0] for t in toks} | {t[1] for t in toks}
    if any(c in DIGITS for c in text):
        return "numbers and counters"
    if any(r is not None and (a not in tb or b not in tb) for a, b, r in segs) or len(toks) > 1:
        return "longest match across a word boundary"
    if any(iskata(c) for c in text):
        return "katakana words"
    if any(ishira(c) for c in text):
        return "okurigana"
    if len(text) == 1:
        return "one kanji out of context"
    return "other"


def main():
    os.makedirs(data, exist_ok=True)
    cache = os.path.join(data, "heldout-%d.txt" % chars)
    if not os.path.exists(cache):
        print("reading the held-out text", file=sys.stderr, flush=True)
        lines = [l for l in reading.corpus(reading.HELDOUT_PACKAGES, chars, 2)
                 if reading.encodable(l)]
        with open(cache, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
    lines = open(cache, encoding="utf-8").read().rstrip("\n").split("\n")

    mk = os.path.join(build, "sorvik-mkdict")
    sjis = os.path.join(data, "reading.dic")
    with open(sjis, "wb") as f:
        subprocess.run([mk], stdout=f, check=True)
    pairs = [tuple(l.split("\t", 1)) for l in
             subprocess.run([mk, "-U"], capture_output=True, text=True, check=True).stdout.split("\n") if l]
    d = reading.Dict(pairs)
    nlines = len(pairs)
    nbytes = os.path.getsize(sjis)

    sorvik = os.path.join(build, "sorvik")
    best = None
    for _ in range(5):
        t = time.perf_counter()
        subprocess.run([sorvik, "-s", "-f", sjis], stdin=subprocess.DEVNULL, check=True)
        t = time.perf_counter() - t
        best = t if best is None or t < best else best

    # the model here against the built filter, on the whole text
    text = "\n".join(lines) + "\n"
    got = subprocess.run([sorvik, "-s", "-f", sjis], input=text.encode("shift_jis"),
                         capture_output=True, check=True).stdout.decode("shift_jis")
    want = "\n".join("".join(l[a:b] if r is None else r for a, b, r in d.segments(l))
                     for l in lines) + "\n"
    same = got.replace("\r\n", "\n") == want

    toks = reading.teacher(lines)
    total = agree = 0
    errs = collections.Counter()
    examples = collections.defaultdict(list)
    for line, tk in zip(lines, toks):
        if tk is None:
            continue
        for u in reading.units(line, d.segments(line), tk):
            if not reading.haskanji(line[u[0]:u[1]]):
                continue
            total += 1
            if u[2] == u[3]:
                agree += 1
                continue
            c = errclass(line, u)
            errs[c] += 1
            if len(examples[c]) < 6:
                examples[c].append("%s: %s / %s" % (line[u[0]:u[1]], u[2], u[3]))

    print("held-out text: %d lines, %d characters (%s)" %
          (len(lines), sum(map(len, lines)), ", ".join(reading.HELDOUT_PACKAGES)))
    print("kanji-bearing words: %d, agreeing with MeCab: %d (%.2f%%)" %
          (total, agree, 100.0 * agree / total))
    for c, n in errs.most_common():
        print("  %-38s %5d (%.2f%% of words)  e.g. %s" % (c, n, 100.0 * n / total,
                                                        "; ".join(examples[c][:3])))
    print("dictionary: %d lines, %d bytes (Shift_JIS)" % (nlines, nbytes))
    print("sorvik -s load time: %.3f s (best of 5)" % best)
    print("built sorvik converts the text as the model does: %s" % ("yes" if same else "NO"))
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
