/*
 * Key order and the comb sort.  The sort is not stable, and which of
 * several entries sharing a key a seed picks depends on the order it
 * leaves them in: its gap sequence and exchanges must never change.
 */
#include "dict/dict.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

int cmpkey(const void *p_a, const void *p_b)
{
    const ST_ENTRY *a = (const ST_ENTRY *)p_a;
    const ST_ENTRY *b = (const ST_ENTRY *)p_b;
    return strcmp((const char *)a->key, (const char *)b->key);
}

/* The comb sort's next gap: shrink by 1.3, never 9 or 10, at least 1. */
static unsigned long nextgap(unsigned long p_gap)
{
    unsigned long gap = (p_gap * 10 + 3) / 13;
    if (gap == 0)
        gap = 1;
    if (gap == 9 || gap == 10)
        gap = 11;
    return gap;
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
        gap = nextgap(gap);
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

/* ---- the same sort on small records ---- */

/* A key, its first eight bytes as a number that orders like them, and
 * the index of its entry. */
struct ST_KEYREC {
    uint64_t head;            /* bytes 0-7, first byte highest, zero past the key's end */
    const unsigned char *key;
    uint32_t idx;
};

enum {
    SMALL_RUN = 24,  /* key records sorted by insertion below this many */
    DEEP_KEY = 128,  /* past this depth the radix sort hands over to qsort */
};

/* strcmp order of two records' keys. */
static int cmprec(const void *p_a, const void *p_b)
{
    const ST_KEYREC *a = (const ST_KEYREC *)p_a;
    const ST_KEYREC *b = (const ST_KEYREC *)p_b;
    if (a->head != b->head)
        return a->head < b->head ? -1 : 1;
    /* a key that ends within its head is all there is */
    if ((a->head & 0xFF) == 0)
        return 0;
    return strcmp((const char *)a->key + 8, (const char *)b->key + 8);
}

static void insertrecs(ST_KEYREC *p_a, size_t p_n)
{
    for (size_t i = 1; i < p_n; i++) {
        ST_KEYREC r = p_a[i];
        size_t j = i;
        while (j > 0 && cmprec(&p_a[j - 1], &r) > 0) {
            p_a[j] = p_a[j - 1];
            j--;
        }
        p_a[j] = r;
    }
}

/* Byte p_d of a record's key (0 past its end). */
static inline unsigned keybyte(const ST_KEYREC *p_r, size_t p_d)
{
    return p_d < 8 ? (unsigned)(p_r->head >> (56 - 8 * p_d)) & 0xFF : p_r->key[p_d];
}

/*
 * In-place most-significant-byte radix sort of p_n records whose keys
 * agree in their first p_d bytes.  Keys that end at byte p_d land in
 * bucket 0 and are all alike, so that bucket needs no further work.  The
 * first eight bytes come from the records themselves, not the keys.
 */
static void radixrecs(ST_KEYREC *p_a, size_t p_n, size_t p_d)
{
    if (p_n < SMALL_RUN) {
        insertrecs(p_a, p_n);
        return;
    }
    if (p_d > DEEP_KEY) {
        qsort(p_a, p_n, sizeof *p_a, cmprec);
        return;
    }
    size_t cnt[256] = {0};
    for (size_t i = 0; i < p_n; i++)
        cnt[keybyte(&p_a[i], p_d)]++;
    size_t next[256];
    size_t end[256];
    size_t at = 0;
    for (int c = 0; c < 256; c++) {
        next[c] = at;
        at += cnt[c];
        end[c] = at;
    }
    for (unsigned c = 0; c < 256; c++) {
        while (next[c] < end[c]) {
            ST_KEYREC r = p_a[next[c]];
            unsigned b = keybyte(&r, p_d);
            while (b != c) {
                ST_KEYREC t = p_a[next[b]];
                p_a[next[b]++] = r;
                r = t;
                b = keybyte(&r, p_d);
            }
            p_a[next[c]++] = r;
        }
    }
    for (int c = 1; c < 256; c++)
        if (cnt[c] > 1)
            radixrecs(p_a + end[c] - cnt[c], cnt[c], p_d + 1);
}

/*
 * How it works: combsort compares two entries by strcmp of their keys and
 * exchanges them when the result is positive.  Give every key its rank in
 * key order, equal keys the same rank: then comparing ranks gives the
 * same answer as comparing keys, and the comb sort run over the ranks
 * (with each record's original index alongside) goes through exactly the
 * same comparisons and exchanges as over the 64-byte entries.  The ranks
 * come from a radix sort of the keys; the original indices the records
 * end with say where each entry goes, and the entries are moved once,
 * cycle by cycle.
 */
int sortentries(ST_ENTRY *p_entries, long p_count)
{
#ifdef SORVIK_REFSORT
    return combsort(p_entries, p_count, sizeof(ST_ENTRY), cmpkey);
#else
    if (p_count < 2 || (unsigned long)p_count > INT32_MAX)
        return combsort(p_entries, p_count, sizeof(ST_ENTRY), cmpkey);
    size_t n = (size_t)p_count;
    ST_KEYREC *rec = (ST_KEYREC *)malloc(n * sizeof *rec);
    if (rec == nullptr)
        return combsort(p_entries, p_count, sizeof(ST_ENTRY), cmpkey);
    for (size_t i = 0; i < n; i++) {
        const unsigned char *k = p_entries[i].key;
        uint64_t h = 0;
        int j = 0;
        for (; j < 8 && k[j] != 0; j++)
            h = h << 8 | k[j];
        rec[i].head = j == 0 ? 0 : h << (8 * (8 - j));
        rec[i].key = k;
        rec[i].idx = (uint32_t)i;
    }
    radixrecs(rec, n, 0);

    /* the ranks, in the entries' first order, and the original indices;
     * both fit in the room of the key records, which are done with once
     * each one's rank is set */
    static_assert(sizeof(ST_KEYREC) >= 2 * sizeof(int32_t), "record room");
    int32_t *rank = (int32_t *)malloc(n * sizeof *rank);
    if (rank == nullptr) {
        free(rec);
        return combsort(p_entries, p_count, sizeof(ST_ENTRY), cmpkey);
    }
    int32_t r = 0;
    rank[rec[0].idx] = 0;
    for (size_t j = 1; j < n; j++) {
        if (cmprec(&rec[j - 1], &rec[j]) != 0)
            r++;
        rank[rec[j].idx] = r;
    }
    int32_t *from = (int32_t *)(void *)rec;
    for (size_t i = 0; i < n; i++)
        from[i] = (int32_t)i;

    /* the comb sort of combsort, step for step, comparing the ranks; the
     * exchange is written without branches so that it vectorises */
    unsigned long count = (unsigned long)p_count;
    unsigned long gap = count;
    int clean = 1;
    while (gap > 1 || !clean) {
        gap = nextgap(gap);
        int32_t moved = 0;
        for (unsigned long i = 0; i + gap < count; i++) {
            int32_t a = rank[i];
            int32_t b = rank[i + gap];
            int32_t fa = from[i];
            int32_t fb = from[i + gap];
            int32_t x = -(int32_t)(a > b);
            rank[i] = (a & ~x) | (b & x);
            rank[i + gap] = (b & ~x) | (a & x);
            from[i] = (fa & ~x) | (fb & x);
            from[i + gap] = (fb & ~x) | (fa & x);
            moved |= x;
        }
        clean = moved == 0;
    }
    free(rank);

    /* position j takes the entry that started at index from[j] */
    for (size_t j = 0; j < n; j++) {
        size_t src = (size_t)from[j];
        if (src == j)
            continue;
        ST_ENTRY hold = p_entries[j];
        size_t k = j;
        while (src != j) {
            p_entries[k] = p_entries[src];
            from[k] = (int32_t)k;
            k = src;
            src = (size_t)from[k];
        }
        p_entries[k] = hold;
        from[k] = (int32_t)k;
    }
    free(rec);
    return 0;
#endif
}
