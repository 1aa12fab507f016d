/*
 * Key order and the comb sort.  The sort is not stable, and which of
 * several entries sharing a key a seed picks depends on the order it
 * leaves them in: its gap sequence and exchanges must never change.
 */
#include "dict/dict.h"

#include <stdlib.h>
#include <string.h>

int cmpkey(const void *p_a, const void *p_b)
{
    const ST_ENTRY *a = (const ST_ENTRY *)p_a;
    const ST_ENTRY *b = (const ST_ENTRY *)p_b;
    return strcmp((const char *)a->key, (const char *)b->key);
}

int combsort(void *p_base, long p_count, long p_size, int (*p_cmp)(const void *, const void *))
{
    unsigned char *base = (unsigned char *)p_base;
    size_t size = (size_t)p_size;
    unsigned char *tmp = (unsigned char *)malloc(size);
    if (tmp == nullptr)
        return -1;
    unsigned long count = (unsigned long)p_count;
    unsigned long gap = count;
    int clean = 1;
    while (gap > 1 || !clean) {
        gap = (gap * 10 + 3) / 13;
        if (gap == 0)
            gap = 1;
        if (gap == 9 || gap == 10)
            gap = 11;
        clean = 1;
        for (unsigned long i = 0; i + gap < count; i++) {
            unsigned char *a = base + i * size;
            unsigned char *b = base + (i + gap) * size;
            if (p_cmp(a, b) > 0) {
                memcpy(tmp, a, size);
                memcpy(a, b, size);
                memcpy(b, tmp, size);
                clean = 0;
            }
        }
    }
    free(tmp);
    return 0;
}
