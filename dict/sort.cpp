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

/* The records a comb sort works on, and their order. */
struct ST_RECS {
    unsigned char *base;
    size_t size;
    int (*cmp)(const void *, const void *);
};

/* Exchanges records p_i and p_j, a piece at a time: no scratch record. */
static void swaprec(const ST_RECS *p_r, size_t p_i, size_t p_j)
{
    enum { PIECE = 64 };
    unsigned char hold[PIECE];
    unsigned char *a = p_r->base + p_i * p_r->size;
    unsigned char *b = p_r->base + p_j * p_r->size;
    for (size_t left = p_r->size; left > 0;) {
        size_t n = left < PIECE ? left : (size_t)PIECE;
        memcpy(hold, a, n);
        memcpy(a, b, n);
        memcpy(b, hold, n);
        a += n;
        b += n;
        left -= n;
    }
}

static int lessrec(const ST_RECS *p_r, size_t p_i, size_t p_j)
{
    return p_r->cmp(p_r->base + p_i * p_r->size, p_r->base + p_j * p_r->size) < 0;
}

/* Reverses records p_a .. p_b - 1. */
static void reverserecs(const ST_RECS *p_r, size_t p_a, size_t p_b)
{
    while (p_a + 1 < p_b)
        swaprec(p_r, p_a++, --p_b);
}

/*
 * Merges the sorted runs p_a .. p_m - 1 and p_m .. p_b - 1 in place,
 * stably: a record never passes one it compares equal to.  The
 * rotation-based merge of Kim and Kutzner (SymMerge).
 */
static void mergerecs(const ST_RECS *p_r, size_t p_a, size_t p_m, size_t p_b)
{
    if (p_m - p_a == 1) {
        size_t i = p_m, j = p_b;
        while (i < j) {
            size_t h = i + (j - i) / 2;
            if (lessrec(p_r, h, p_a))
                i = h + 1;
            else
                j = h;
        }
        for (size_t k = p_a; k + 1 < i; k++)
            swaprec(p_r, k, k + 1);
        return;
    }
    if (p_b - p_m == 1) {
        size_t i = p_a, j = p_m;
        while (i < j) {
            size_t h = i + (j - i) / 2;
            if (!lessrec(p_r, p_m, h))
                i = h + 1;
            else
                j = h;
        }
        for (size_t k = p_m; k > i; k--)
            swaprec(p_r, k, k - 1);
        return;
    }
    size_t mid = p_a + (p_b - p_a) / 2;
    size_t n = mid + p_m;
    size_t start, r;
    if (p_m > mid) {
        start = n - p_b;
        r = mid;
    } else {
        start = p_a;
        r = p_m;
    }
    size_t p = n - 1;
    while (start < r) {
        size_t c = start + (r - start) / 2;
        if (!lessrec(p_r, p - c, c))
            start = c + 1;
        else
            r = c;
    }
    size_t end = n - start;
    if (start < p_m && p_m < end) {
        reverserecs(p_r, start, p_m);
        reverserecs(p_r, p_m, end);
        reverserecs(p_r, start, end);
    }
    if (p_a < start && start < mid)
        mergerecs(p_r, p_a, start, mid);
    if (mid < end && end < p_b)
        mergerecs(p_r, mid, end, p_b);
}

/* Stable sort of p_n records in place: insertion sort of short runs,
 * then merges of runs twice as long each round. */
static void stablerecs(const ST_RECS *p_r, size_t p_n)
{
    enum { RUN = 20 };
    for (size_t a = 0; a < p_n; a += RUN) {
        size_t b = a + RUN < p_n ? a + RUN : p_n;
        for (size_t i = a + 1; i < b; i++)
            for (size_t j = i; j > a && lessrec(p_r, j, j - 1); j--)
                swaprec(p_r, j, j - 1);
    }
    for (size_t w = RUN; w < p_n; w *= 2)
        for (size_t a = 0; a + w < p_n; a += 2 * w)
            mergerecs(p_r, a, a + w, a + 2 * w < p_n ? a + 2 * w : p_n);
}

/*
 * Once the gap is 1 it stays 1, and the passes left are a bubble sort
 * that exchanges only on a strict ">": a stable sort.  So the records'
 * order as they stand when the gap first becomes 1, sorted stably, is
 * the order those passes would end in, reached in O(n log n) instead of
 * up to n passes.
 */
int combsort(void *p_base, long p_count, long p_size, int (*p_cmp)(const void *, const void *))
{
    ST_RECS r = {(unsigned char *)p_base, (size_t)p_size, p_cmp};
    unsigned long count = (unsigned long)p_count;
    if (count < 2)
        return 0;
    unsigned long gap = count;
    while ((gap = nextgap(gap)) > 1) {
        for (unsigned long i = 0; i + gap < count; i++)
            if (p_cmp(r.base + i * r.size, r.base + (i + gap) * r.size) > 0)
                swaprec(&r, i, i + gap);
    }
    stablerecs(&r, count);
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

size_t sortroom(long p_count)
{
#ifdef SORVIK_REFSORT
    /* the literal way: combsort over the entries, no scratch */
    (void)p_count;
    return 0;
#endif
    if (p_count < 2 || (unsigned long)p_count > INT32_MAX)
        return 0;
    return (size_t)p_count * (sizeof(ST_KEYREC) + sizeof(int32_t));
}

/*
 * How it works: combsort compares two entries by strcmp of their keys and
 * exchanges them when the result is positive.  Give every key its rank in
 * key order, equal keys the same rank: then comparing ranks gives the
 * same answer as comparing keys, and the comb sort run over the ranks
 * (with each record's original index alongside) goes through exactly the
 * same comparisons and exchanges as over the 64-byte entries.  When the
 * gap becomes 1 the rest is a stable sort (see combsort), here a counting
 * sort by rank.  The ranks come from a radix sort of the keys; the
 * original indices the records end with say where each entry goes, and
 * the entries are moved once, cycle by cycle.
 *
 * The scratch area: the key records, then the ranks.  Once the ranks are
 * set, the key records' room holds the original indices, the counting
 * sort's output and its counts (12 of the 24 bytes a record takes).
 */
void sortwith(ST_ENTRY *p_entries, long p_count, void *p_scratch)
{
    if (p_count < 2 || (unsigned long)p_count > INT32_MAX || p_scratch == nullptr) {
        (void)combsort(p_entries, p_count, sizeof(ST_ENTRY), cmpkey);
        return;
    }
    size_t n = (size_t)p_count;
    ST_KEYREC *rec = (ST_KEYREC *)p_scratch;
    int32_t *rank = (int32_t *)(void *)(rec + n);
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

    /* 3n + 1 numbers fit in the room of n >= 2 key records */
    static_assert(sizeof(ST_KEYREC) >= 4 * sizeof(int32_t), "record room");
    int32_t r = 0;
    rank[rec[0].idx] = 0;
    for (size_t j = 1; j < n; j++) {
        if (cmprec(&rec[j - 1], &rec[j]) != 0)
            r++;
        rank[rec[j].idx] = r;
    }
    int32_t *from = (int32_t *)(void *)rec;
    int32_t *sorted = from + n;
    int32_t *cnt = sorted + n; /* r + 2 <= n + 1 counts */
    for (size_t i = 0; i < n; i++)
        from[i] = (int32_t)i;

    /* the comb sort of combsort, step for step, comparing the ranks; the
     * exchange is written without branches so that it vectorises */
    unsigned long count = (unsigned long)p_count;
    unsigned long gap = count;
    while ((gap = nextgap(gap)) > 1) {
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
        }
    }
    /* gap 1: a stable counting sort by rank */
    memset(cnt, 0, ((size_t)r + 2) * sizeof *cnt);
    for (size_t i = 0; i < n; i++)
        cnt[rank[i] + 1]++;
    for (int32_t k = 1; k <= r; k++)
        cnt[k] += cnt[k - 1];
    for (size_t i = 0; i < n; i++)
        sorted[cnt[rank[i]]++] = from[i];

    /* position j takes the entry that started at index sorted[j] */
    for (size_t j = 0; j < n; j++) {
        size_t src = (size_t)sorted[j];
        if (src == j)
            continue;
        ST_ENTRY hold = p_entries[j];
        size_t k = j;
        while (src != j) {
            p_entries[k] = p_entries[src];
            sorted[k] = (int32_t)k;
            k = src;
            src = (size_t)sorted[k];
        }
        p_entries[k] = hold;
        sorted[k] = (int32_t)k;
    }
}

int sortentries(ST_ENTRY *p_entries, long p_count)
{
    size_t room = sortroom(p_count);
    void *scratch = room != 0 ? malloc(room) : nullptr;
    sortwith(p_entries, p_count, scratch);
    free(scratch);
    return 0;
}
