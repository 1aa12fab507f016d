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

/* ---- the same sort on small records ---- */

/* A key and the index of its entry, for ranking the keys. */
struct ST_KEYREC {
    const unsigned char *key;
    uint32_t idx;
};

enum {
    SMALL_RUN = 24,  /* key records sorted by insertion below this many */
    DEEP_KEY = 128,  /* past this depth the radix sort hands over to qsort */
};

static int cmprec(const void *p_a, const void *p_b)
{
    const ST_KEYREC *a = (const ST_KEYREC *)p_a;
    const ST_KEYREC *b = (const ST_KEYREC *)p_b;
    return strcmp((const char *)a->key, (const char *)b->key);
}

/* Insertion sort of p_n records whose keys agree in their first p_d bytes. */
static void insertrecs(ST_KEYREC *p_a, size_t p_n, size_t p_d)
{
    for (size_t i = 1; i < p_n; i++) {
        ST_KEYREC r = p_a[i];
        size_t j = i;
        while (j > 0 && strcmp((const char *)p_a[j - 1].key + p_d, (const char *)r.key + p_d) > 0) {
            p_a[j] = p_a[j - 1];
            j--;
        }
        p_a[j] = r;
    }
}

/*
 * In-place most-significant-byte radix sort of p_n records whose keys
 * agree in their first p_d bytes.  Keys that end at byte p_d land in
 * bucket 0 and are all alike, so that bucket needs no further work.
 */
static void radixrecs(ST_KEYREC *p_a, size_t p_n, size_t p_d)
{
    if (p_n < SMALL_RUN) {
        insertrecs(p_a, p_n, p_d);
        return;
    }
    if (p_d > DEEP_KEY) {
        qsort(p_a, p_n, sizeof *p_a, cmprec);
        return;
    }
    size_t cnt[256] = {0};
    for (size_t i = 0; i < p_n; i++)
        cnt[p_a[i].key[p_d]]++;
    size_t next[256];
    size_t end[256];
    size_t at = 0;
    for (int c = 0; c < 256; c++) {
        next[c] = at;
        at += cnt[c];
        end[c] = at;
    }
    for (int c = 0; c < 256; c++) {
        while (next[c] < end[c]) {
            ST_KEYREC r = p_a[next[c]];
            int b = r.key[p_d];
            while (b != c) {
                ST_KEYREC t = p_a[next[b]];
                p_a[next[b]++] = r;
                r = t;
                b = r.key[p_d];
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
 * same answer as comparing keys, and the comb sort run over 8-byte
 * records (rank, original index) goes through exactly the same
 * comparisons and exchanges as over the 64-byte entries.  The ranks come
 * from a radix sort of the keys; the original indices the records end
 * with say where each entry goes, and the entries are moved once, cycle
 * by cycle.
 */
int sortentries(ST_ENTRY *p_entries, long p_count)
{
#ifdef SORVIK_REFSEARCH
    return combsort(p_entries, p_count, sizeof(ST_ENTRY), cmpkey);
#else
    if (p_count < 2)
        return combsort(p_entries, p_count, sizeof(ST_ENTRY), cmpkey);
    size_t n = (size_t)p_count;
    ST_KEYREC *rec = (ST_KEYREC *)malloc(n * sizeof *rec);
    uint32_t *rank = (uint32_t *)malloc(n * sizeof *rank);
    if (rec == nullptr || rank == nullptr) {
        free(rec);
        free(rank);
        return combsort(p_entries, p_count, sizeof(ST_ENTRY), cmpkey);
    }
    for (size_t i = 0; i < n; i++) {
        rec[i].key = p_entries[i].key;
        rec[i].idx = (uint32_t)i;
    }
    radixrecs(rec, n, 0);
    uint32_t r = 0;
    rank[rec[0].idx] = 0;
    for (size_t j = 1; j < n; j++) {
        if (strcmp((const char *)rec[j - 1].key, (const char *)rec[j].key) != 0)
            r++;
        rank[rec[j].idx] = r;
    }

    /* the key records are done with: their room holds the 8-byte records */
    static_assert(sizeof(ST_KEYREC) >= sizeof(uint64_t), "record room");
    uint64_t *p = (uint64_t *)(void *)rec;
    for (size_t i = 0; i < n; i++)
        p[i] = (uint64_t)rank[i] << 32 | (uint64_t)i;
    free(rank);

    /* the comb sort of combsort, step for step, comparing the ranks */
    unsigned long count = (unsigned long)p_count;
    unsigned long gap = count;
    int clean = 1;
    while (gap > 1 || !clean) {
        gap = (gap * 10 + 3) / 13;
        if (gap == 0)
            gap = 1;
        if (gap == 9 || gap == 10)
            gap = 11;
        int moved = 0;
        for (unsigned long i = 0; i + gap < count; i++) {
            uint64_t a = p[i];
            uint64_t b = p[i + gap];
            int x = (a >> 32) > (b >> 32);
            p[i] = x ? b : a;
            p[i + gap] = x ? a : b;
            moved |= x;
        }
        clean = !moved;
    }

    /* position j takes the entry that started at index p[j] */
    for (size_t j = 0; j < n; j++) {
        size_t src = (uint32_t)p[j];
        if (src == j)
            continue;
        ST_ENTRY hold = p_entries[j];
        size_t k = j;
        while (src != j) {
            p_entries[k] = p_entries[src];
            p[k] = k;
            k = src;
            src = (uint32_t)p[k];
        }
        p_entries[k] = hold;
        p[k] = k;
    }
    free(rec);
    return 0;
#endif
}
