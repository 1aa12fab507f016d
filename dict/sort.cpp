/*
 * Key order and the comb sort, with its gap-1 tail done as a stable
 * sort, and sortentries, which gives the comb sort's order through the
 * fast replica in ranksort.cpp.  The sort is not stable, and which of
 * several entries sharing a key a seed picks depends on the order it
 * leaves them in: its gap sequence and exchanges must never change.
 */
#include "dict/dict.h"
#include "common/common.h"

#include <stdlib.h>
#include <string.h>

int cmpkey(const void *p_a, const void *p_b)
{
    const ST_ENTRY *a = (const ST_ENTRY *)p_a;
    const ST_ENTRY *b = (const ST_ENTRY *)p_b;
    return strcmp((const char *)a->key, (const char *)b->key);
}

unsigned long combgap(unsigned long p_gap)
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
    int (*compare)(const void *, const void *);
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
    return p_r->compare(p_r->base + p_i * p_r->size, p_r->base + p_j * p_r->size) < 0;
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
int combsort(void *p_base, long p_count, long p_size, int (*p_compare)(const void *, const void *))
{
    ST_RECS r = {(unsigned char *)p_base, (size_t)p_size, p_compare};
    unsigned long count = (unsigned long)p_count;
    if (count < 2)
        return 0;
    unsigned long gap = count;
    while ((gap = combgap(gap)) > 1) {
        for (unsigned long i = 0; i + gap < count; i++)
            if (p_compare(r.base + i * r.size, r.base + (i + gap) * r.size) > 0)
                swaprec(&r, i, i + gap);
    }
    stablerecs(&r, count);
    return 0;
}

int sortentries(ST_ENTRY *p_entries, long p_count)
{
    size_t room = sortroom(p_count);
    void *scratch = room != 0 ? malloc(room) : nullptr;
    sortwith(p_entries, p_count, scratch);
    free(scratch);
    return 0;
}
