/*
 * Builds the lookup tables of a sorted dictionary: where each first byte's
 * entries begin, its shortest key, each entry's rank in its run of
 * identical keys, and the trie over the distinct keys.  Runs once; the
 * tables are read-only afterwards.
 */
#include "convert/local.h"
#include "convert/trie.h"

#include <stdlib.h>
#include <string.h>

enum { INDEX_AHEAD = 16 }; /* entries whose keys are fetched ahead of the walk */

ST_DICT *g_active;

void indexdict(ST_DICT *p_dict)
{
    int32_t n = p_dict->count;
    ST_ENTRY *e = p_dict->entries;
    if (n == 0)
        return;
    /* one pass over neighbouring entries fills the buckets, the shortest
     * keys and the ranks, sees whether the keys are in order, and
     * counts each first byte's distinct keys for the trie */
    ST_KEYS k;
    memset(&k, 0, sizeof k);
    k.entries = e;
    int sorted = 1;
    k.keys[e[0].key[0]] = 1;
    int32_t shortest = e[0].keylen; /* of the keys beginning with the current first byte */
    e[0].duprank = 1;
    for (int32_t i = 1; i < n; i++) {
        const ST_ENTRY *a = &e[i - 1];
        ST_ENTRY *b = &e[i];
        /* the keys lie in file order: fetch ahead the ones soon compared */
        if (i + INDEX_AHEAD < n)
            __builtin_prefetch(e[i + INDEX_AHEAD].key);
        if (b->key[0] != a->key[0]) {
            p_dict->bucketstart[b->key[0]] = i;
            p_dict->shortest[a->key[0]] = shortest;
            shortest = b->keylen;
        } else if (b->keylen < shortest) {
            shortest = b->keylen;
        }
        if (b->keylen == a->keylen && memcmp(b->key, a->key, (size_t)b->keylen) == 0) {
            b->duprank = a->duprank + 1;
        } else {
            b->duprank = 1;
            if (sorted && cmpkey(a, b) > 0)
                sorted = 0;
            k.keys[b->key[0]]++;
        }
    }
    p_dict->bucketstart[256] = n;
    p_dict->shortest[e[n - 1].key[0]] = shortest;
    for (int c = 255; c > e[0].key[0]; c--)
        if (p_dict->bucketstart[c] == 0)
            p_dict->bucketstart[c] = p_dict->bucketstart[c + 1];

    /* a converter steps over a character that no key begins with
     * without searching: the search could only have failed there */
    for (int c = 0; c < 256; c++)
        if (p_dict->bucketstart[c + 1] - 1 < p_dict->bucketstart[c])
            p_dict->skip[c] = !is_lead((unsigned char)c) ? 1 : g_opts.utf8 ? SKIP_UTF8 : 2;

    /* keys loaded as they stood in the file may be out of order; the
     * trie would then find matches that the binary searches miss */
    if (sorted) {
        memcpy(k.start, p_dict->bucketstart, sizeof k.start);
        for (int c = 0; c < 256; c++)
            k.cnt += k.keys[c];
        p_dict->trie = buildtrie(&k);
    }
}
