/*
 * The longest-match search: the trie walk, and the binary searches it
 * must always agree with.  Neither allocates anything or reads the text
 * further than its terminating NUL.
 */
#include "convert/convert.h"

#include <string.h>

/* The first p_n bytes of text against key, bytes unsigned; a NUL in the
 * text ends it, as one in both ends the comparison as equal. */
static int cmp(const unsigned char *p_text, const unsigned char *p_key, int p_n)
{
    return strncmp((const char *)p_text, (const char *)p_key, (size_t)p_n);
}

/*
 * How it works: all keys beginning with the text's first byte c form one
 * range of the sorted array.  A first binary search, comparing only the
 * bucket's shortest key length p, finds the leftmost entry whose first p
 * bytes equal the text's; every key the text begins with sorts at or after
 * it.  Widening the comparison by one character, a second binary search
 * finds the rightmost entry not greater than the text; every such key
 * sorts at or before it.  Among the keys in between, the longest one that
 * the text begins with sorts last, so a backward scan from the right end
 * takes the first full match, stepping over whole runs of identical keys
 * at once and rejecting most candidates by their last byte alone.
 */
ST_ENTRY *searchref(ST_DICT *p_dict, const unsigned char *p_text, int p_len)
{
    ST_ENTRY *e = p_dict->entries;
    unsigned char c = p_text[0];
    int lo = p_dict->bucketstart[c];
    int hi = p_dict->bucketstart[c + 1] - 1;
    if (hi < lo)
        return nullptr;
    int p = p_dict->shortest[c];

    int found = -1;
    int upper = hi;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int r = cmp(p_text, e[mid].key, p);
        if (r < 0) {
            hi = mid - 1;
            upper = mid - 1;
        } else if (r > 0) {
            lo = mid + 1;
        } else {
            found = mid;
            hi = mid - 1;
        }
    }
    if (found < 0)
        return nullptr;

    if (e[found].keylen > p)
        p += is_sjis_lead(e[found].key[p]) ? 2 : 1;

    int last = -1;
    lo = found;
    hi = upper;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        if (cmp(p_text, e[mid].key, p) < 0) {
            hi = mid - 1;
        } else {
            last = mid;
            lo = mid + 1;
        }
    }
    if (last < 0)
        return nullptr;

    for (int a = last; a >= found;) {
        ST_ENTRY *x = &e[a];
        if (x->keylen <= p_len && p_text[x->lastidx] == x->lastbyte &&
            memcmp(p_text, x->key, (size_t)x->keylen) == 0) {
            int k = x->duprank;
            if (k == 1)
                return x;
            return &e[a - drawrand() % k];
        }
        a -= x->duprank;
    }
    return nullptr;
}

#ifndef SORVIK_REFSEARCH

/*
 * walk: the last entry of the run of the longest key that p_text begins
 * with, or -1.  *p_used is set to the number of bytes of the text that
 * decided the answer (every text that begins with them gets the same
 * one), or to 0 when the end of the text took part.
 */
static int32_t walk(const ST_TRIE *p_t, const ST_ENTRY *p_e, const unsigned char *p_text, int p_len, int *p_used)
{
    const ST_UNIT *u = p_t->unit;
    int32_t s = 0;
    int32_t fin = -1;
    int d = 0;
    for (;;) {
        int32_t b = u[s].base;
        if (b < 0) {
            const ST_ENTRY *x = &p_e[~b];
            if (x->keylen > p_len) {
                *p_used = 0;
            } else if (d > x->keylen) {
                /* the leaf was reached through byte 0: it is the key
                 * ending at the node before, which fin already holds */
                *p_used = d;
            } else {
                *p_used = x->keylen;
                if (memcmp(p_text + d, x->key + d, (size_t)(x->keylen - d)) == 0)
                    return ~b;
            }
            break;
        }
        if (b & TRIE_FINAL)
            fin = s;
        if (d == p_len) {
            *p_used = 0;
            break;
        }
        int32_t c = (b & TRIE_BASE) + p_text[d];
        if (u[c].check != s) {
            *p_used = d + 1;
            break;
        }
        s = c;
        d++;
    }
    return fin < 0 ? -1 : ~u[u[fin].base & TRIE_BASE].base;
}

/* Whether the remembered walk p_m applies to a text of p_len bytes that
 * begins with the 16 bytes p_a, p_b (zero past its end). */
static int recalled(const ST_TRIE *p_t, const ST_MEMO *p_m, uint64_t p_a, uint64_t p_b, int p_len)
{
    int n = p_m->used;
    return n != 0 && n <= p_len &&
           (((p_a ^ p_m->text[0]) & p_t->mask[n][0]) | ((p_b ^ p_m->text[1]) & p_t->mask[n][1])) == 0;
}

#endif

/*
 * How it works: the trie holds each distinct key of a sorted dictionary
 * once.  The walk follows the text's bytes from the root, one slot per
 * byte, and remembers the deepest node where a key ends; it stops at a
 * byte no key continues with, at the end of the text, or at a leaf, where
 * the one key left is compared with the text directly.  The key found is
 * the one the binary searches find, and it leads to the last entry of its
 * run: that entry's rank is the run's length k, and as there one number
 * R is drawn when k > 1 and the entry R mod k before the last is the
 * answer.  A NUL in the text follows byte 0, which only a node's own
 * "a key ends here" slot uses, so no key ever matches across it.
 *
 * Words recur in a text, and a walk's answer depends only on the bytes it
 * looked at.  So the answers of recent walks are kept in the trie's memo,
 * two places for each hash of the text's first four bytes, together with
 * the (at most 16) bytes that decided them and the run's length; a text
 * beginning with those bytes gets the remembered answer without a walk.
 * Only the draw follows, as ever.
 */
ST_ENTRY *searchdict(ST_DICT *p_dict, const unsigned char *p_text, int p_len)
{
#ifndef SORVIK_REFSEARCH
    ST_TRIE *t = p_dict->trie;
    if (t != nullptr) {
        ST_ENTRY *e = p_dict->entries;
        uint64_t a;
        uint64_t b;
        if (p_len >= MEMO_TEXT) {
            memcpy(&a, p_text, 8);
            memcpy(&b, p_text + 8, 8);
        } else {
            /* a short text is read no further than its end */
            unsigned char w[MEMO_TEXT] = {0};
            memcpy(w, p_text, (size_t)p_len);
            memcpy(&a, w, 8);
            memcpy(&b, w + 8, 8);
        }
        ST_MEMO *m = &t->memo[2 * ((uint32_t)((uint32_t)a * 0x9E3779B1u) >> (32 - MEMO_BITS))];
        int32_t last;
        int k;
        if (recalled(t, &m[0], a, b, p_len)) {
            last = m[0].last;
            k = m[0].runlen;
        } else if (recalled(t, &m[1], a, b, p_len)) {
            last = m[1].last;
            k = m[1].runlen;
        } else {
            int used;
            last = walk(t, e, p_text, p_len, &used);
            k = last < 0 ? 0 : e[last].duprank;
            /* the newest answer takes the first place, the one it held
             * moves to the second */
            if (used != 0 && used <= MEMO_TEXT) {
                m[1] = m[0];
                m[0].text[0] = a & t->mask[used][0];
                m[0].text[1] = b & t->mask[used][1];
                m[0].used = used;
                m[0].last = last;
                m[0].runlen = k;
            }
        }
        if (last < 0)
            return nullptr;
        if (k == 1)
            return &e[last];
        return &e[last - drawrand() % k];
    }
#endif
    return searchref(p_dict, p_text, p_len);
}
