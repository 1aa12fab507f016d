/*
 * The binary searches the trie walk must always agree with.  They
 * allocate nothing and read the text no further than its terminating
 * NUL.
 */
#include "convert/refsearch.h"
#include "common/common.h"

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
int32_t bsearchrun(ST_DICT *p_dict, const unsigned char *p_text, int p_len)
{
    ST_ENTRY *e = p_dict->entries;
    unsigned char c = p_text[0];
    int lo = p_dict->bucketstart[c];
    int hi = p_dict->bucketstart[c + 1] - 1;
    if (hi < lo)
        return -1;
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
        return -1;

    /* a Shift_JIS lead byte widens by two wherever it stands in the key,
     * even as its last byte */
    if (e[found].keylen > p)
        p += g_opts.utf8 ? utf8len(e[found].key + p, e[found].keylen - p) : is_sjis_lead(e[found].key[p]) ? 2 : 1;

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
        return -1;

    for (int a = last; a >= found;) {
        ST_ENTRY *x = &e[a];
        if (x->keylen <= p_len && p_text[x->keylen - 1] == x->key[x->keylen - 1] &&
            memcmp(p_text, x->key, (size_t)x->keylen) == 0)
            return a;
        a -= x->duprank;
    }
    return -1;
}
