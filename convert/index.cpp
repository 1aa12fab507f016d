/*
 * Builds the lookup tables of a sorted dictionary: where each first byte's
 * entries begin, its shortest key, and each entry's rank in its run of
 * identical keys.  Runs once; the tables are read-only afterwards.
 */
#include "convert/convert.h"

#include <string.h>

ST_DICT *g_active;

void indexdict(ST_DICT *p_dict)
{
    int32_t n = p_dict->count;
    ST_ENTRY *e = p_dict->entries;
    if (n == 0)
        return;
    int32_t run = e[0].keylen;
    for (int32_t i = 1; i < n; i++) {
        if (e[i].key[0] != e[i - 1].key[0]) {
            p_dict->bucketstart[e[i].key[0]] = i;
            p_dict->shortest[e[i - 1].key[0]] = run;
            run = e[i].keylen;
        } else if (e[i].keylen < run) {
            run = e[i].keylen;
        }
    }
    p_dict->bucketstart[256] = n;
    p_dict->shortest[e[n - 1].key[0]] = run;
    for (int c = 255; c > e[0].key[0]; c--)
        if (p_dict->bucketstart[c] == 0)
            p_dict->bucketstart[c] = p_dict->bucketstart[c + 1];

    e[0].duprank = 1;
    for (int32_t i = 1; i < n; i++) {
        if (e[i].keylen == e[i - 1].keylen && memcmp(e[i].key, e[i - 1].key, (size_t)e[i].keylen) == 0)
            e[i].duprank = e[i - 1].duprank + 1;
        else
            e[i].duprank = 1;
    }
}
