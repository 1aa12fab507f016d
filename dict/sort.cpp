/*
 * Key order and the comb sort.  The sort is not stable, and which of
 * several entries sharing a key a seed picks depends on the order it
 * leaves them in: its gap sequence and exchanges must never change.
 */
#include "dict/dict.h"
#include "common/common.h"

#include <sched.h>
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

enum {
    SMALL_RUN = 24,     /* key records sorted by insertion below this many */
    DEEP_KEY = 128,     /* past this depth the radix sort hands over to qsort */
    CREW_KEYS = 1 << 15, /* keys below which the ranks are found on one thread */
    SPLIT_SHARE = 16,   /* a first byte holding more than 1/SPLIT_SHARE of the keys is split by its second */
    MAX_TASKS = 256 + SPLIT_SHARE * 256,
    COMB_BAND = 512,    /* fewest columns of a comb pass one thread takes */
    COMB_BANDS = 64,    /* parts of a comb pass at most */
    COMB_PASSES = 96,   /* comb passes above gap 1 at most: 1.3^96 > 2^31 */
};

void keyrec(ST_KEYREC *p_r, const unsigned char *p_key, uint32_t p_idx)
{
    uint64_t h = 0;
    int j = 0;
    for (; j < 8 && p_key[j] != 0; j++)
        h = h << 8 | p_key[j];
    p_r->head = j == 0 ? 0 : h << (8 * (8 - j));
    p_r->key = p_key;
    p_r->idx = p_idx;
    p_r->rank = 0;
}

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

/* Groups the p_n records at p_a in place by their keys' byte p_d, in
 * byte order; bucket c ends at p_end[c]. */
static void splitrecs(ST_KEYREC *p_a, size_t p_n, size_t p_d, size_t p_end[256])
{
    size_t cnt[256] = {0};
    for (size_t i = 0; i < p_n; i++)
        cnt[keybyte(&p_a[i], p_d)]++;
    size_t next[256];
    size_t at = 0;
    for (int c = 0; c < 256; c++) {
        next[c] = at;
        at += cnt[c];
        p_end[c] = at;
    }
    for (unsigned c = 0; c < 256; c++) {
        while (next[c] < p_end[c]) {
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
    size_t end[256];
    splitrecs(p_a, p_n, p_d, end);
    for (int c = 1; c < 256; c++)
        if (end[c] - end[c - 1] > 1)
            radixrecs(p_a + end[c - 1], end[c] - end[c - 1], p_d + 1);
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

/* A run of key records sorted on its own: all its keys share their
 * first depth bytes, and every key before it sorts lower. */
struct ST_TASK {
    uint32_t at;
    uint32_t n;
    uint32_t depth;
    uint32_t alike; /* 1: its keys are all equal, nothing to sort */
    int32_t first;  /* the rank of its lowest key */
    int32_t dist;   /* its distinct keys */
};

/* The work of the rank finders, shared by their threads. */
struct ST_RANKCREW {
    ST_KEYREC *rec;
    int32_t *rank;
    ST_TASK *task;     /* in key order */
    int *order;        /* the tasks, largest first */
    int cnt;
    int next;          /* next index in order to take (atomic) */
    int stage;         /* 1: sort each task and rank its keys within it, 2: set the ranks */
};

static void runtask(ST_RANKCREW *p_w, ST_TASK *p_t)
{
    ST_KEYREC *a = p_w->rec + p_t->at;
    if (p_w->stage == 1) {
        if (!p_t->alike)
            radixrecs(a, p_t->n, p_t->depth);
        int32_t r = 0;
        a[0].rank = 0;
        for (uint32_t j = 1; j < p_t->n; j++) {
            if (!p_t->alike && cmprec(&a[j - 1], &a[j]) != 0)
                r++;
            a[j].rank = (uint32_t)r;
        }
        p_t->dist = r + 1;
    } else {
        for (uint32_t j = 0; j < p_t->n; j++)
            p_w->rank[a[j].idx] = (int32_t)a[j].rank + p_t->first;
    }
}

static void *rankworker(void *p_arg)
{
    ST_RANKCREW *w = (ST_RANKCREW *)p_arg;
    for (;;) {
        int i = __atomic_fetch_add(&w->next, 1, __ATOMIC_RELAXED);
        if (i >= w->cnt)
            break;
        runtask(w, &w->task[w->order[i]]);
    }
    return nullptr;
}

/* Adds the task of the p_n records from p_at on; none when p_n is 0. */
static void addtask(ST_RANKCREW *p_w, size_t p_at, size_t p_n, size_t p_depth, int p_alike)
{
    if (p_n == 0)
        return;
    ST_TASK *t = &p_w->task[p_w->cnt];
    t->at = (uint32_t)p_at;
    t->n = (uint32_t)p_n;
    t->depth = (uint32_t)p_depth;
    t->alike = (uint32_t)p_alike;
    p_w->order[p_w->cnt] = p_w->cnt;
    p_w->cnt++;
}

/*
 * Sets rank[i] to the rank of record i's key in key order (equal keys
 * equal ranks), sorting the records; gives the highest rank.  With many
 * keys the records are first grouped by their first byte, the largest
 * groups by their second byte too, and the groups are sorted and ranked
 * on several threads.  The ranks are the same however they are found.
 */
static int32_t findranks(ST_KEYREC *p_rec, int32_t *p_rank, size_t p_n)
{
    ST_RANKCREW w;
    memset(&w, 0, sizeof w);
    w.rec = p_rec;
    w.rank = p_rank;
    int threads = p_n < CREW_KEYS ? 1 : tablethreads();
    ST_TASK one;
    int oneorder = 0;
    if (threads > 1) {
        w.task = (ST_TASK *)malloc(MAX_TASKS * sizeof *w.task);
        w.order = (int *)malloc(MAX_TASKS * sizeof *w.order);
    }
    if (w.task == nullptr || w.order == nullptr) {
        free(w.task);
        free(w.order);
        threads = 1;
        w.task = &one;
        w.order = &oneorder;
        addtask(&w, 0, p_n, 0, 0);
    } else {
        size_t end[256];
        splitrecs(p_rec, p_n, 0, end);
        for (int c = 0; c < 256; c++) {
            size_t at = c == 0 ? 0 : end[c - 1];
            size_t n = end[c] - at;
            if (c == 0 || n <= p_n / SPLIT_SHARE) {
                /* no key is empty: bucket 0 stays empty */
                addtask(&w, at, n, 1, 0);
                continue;
            }
            size_t sub[256];
            splitrecs(p_rec + at, n, 1, sub);
            for (int d = 0; d < 256; d++) {
                size_t s = d == 0 ? 0 : sub[d - 1];
                /* keys of one byte are all alike */
                addtask(&w, at + s, sub[d] - s, 2, d == 0);
            }
        }
        /* the largest tasks first, so that the threads end together */
        for (int i = 1; i < w.cnt; i++)
            for (int j = i; j > 0 && w.task[w.order[j - 1]].n < w.task[w.order[j]].n; j--) {
                int h = w.order[j];
                w.order[j] = w.order[j - 1];
                w.order[j - 1] = h;
            }
    }
    w.stage = 1;
    runcrew(threads, rankworker, &w);
    int32_t first = 0;
    for (int i = 0; i < w.cnt; i++) {
        w.task[i].first = first;
        first += w.task[i].dist;
    }
    w.stage = 2;
    w.next = 0;
    runcrew(threads, rankworker, &w);
    if (w.task != &one) {
        free(w.task);
        free(w.order);
    }
    return first - 1;
}

/* The comb sort's passes over the ranks, shared by their threads. */
struct ST_COMBCREW {
    int32_t *rank;
    int32_t *from;
    unsigned long n;
    unsigned long gap[COMB_PASSES];
    int bands[COMB_PASSES]; /* parts of the pass's columns, taken one by one */
    int passes;
    int grab[COMB_PASSES];  /* next band of the pass to take (atomic) */
    int done[COMB_PASSES];  /* bands of the pass finished (atomic) */
};

/*
 * Band p_band of pass p_pass: the exchanges of i and i + gap for the i
 * whose column i mod gap lies in the band, row by row.  Those of one
 * column depend on each other, in row order as the pass makes them, and
 * on no other column's: the bands may be done in any order, or at once.
 * The exchange is written without branches so that it vectorises.
 */
static void combband(const ST_COMBCREW *p_w, int p_pass, int p_band)
{
    int32_t *rank = p_w->rank;
    int32_t *from = p_w->from;
    unsigned long gap = p_w->gap[p_pass];
    unsigned long end = p_w->n - gap;
    unsigned long c0 = gap * (unsigned long)p_band / (unsigned long)p_w->bands[p_pass];
    unsigned long c1 = gap * (unsigned long)(p_band + 1) / (unsigned long)p_w->bands[p_pass];
    for (unsigned long row = 0; row + c0 < end; row += gap) {
        unsigned long hi = row + c1 < end ? row + c1 : end;
        for (unsigned long i = row + c0; i < hi; i++) {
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
}

/* A worker: the passes in order, each one's bands as they come, waiting
 * at the end of a pass until all its bands are done. */
static void *combworker(void *p_arg)
{
    ST_COMBCREW *w = (ST_COMBCREW *)p_arg;
    for (int p = 0; p < w->passes; p++) {
        int b;
        while ((b = __atomic_fetch_add(&w->grab[p], 1, __ATOMIC_RELAXED)) < w->bands[p]) {
            combband(w, p, b);
            __atomic_fetch_add(&w->done[p], 1, __ATOMIC_RELEASE);
        }
        while (__atomic_load_n(&w->done[p], __ATOMIC_ACQUIRE) < w->bands[p])
            sched_yield();
    }
    return nullptr;
}

/*
 * The comb sort of combsort down to gap 2, step for step, on the p_n
 * ranks, each exchange taking the records' original indices in p_from
 * along.  Passes with wide gaps are shared among several threads by
 * columns.
 */
static void combranks(int32_t *p_rank, int32_t *p_from, size_t p_n)
{
    ST_COMBCREW *w = (ST_COMBCREW *)calloc(1, sizeof *w);
    ST_COMBCREW one;
    int threads = p_n < CREW_KEYS ? 1 : tablethreads();
    if (w == nullptr) {
        memset(&one, 0, sizeof one);
        w = &one;
        threads = 1;
    }
    w->rank = p_rank;
    w->from = p_from;
    w->n = p_n;
    unsigned long gap = p_n;
    while ((gap = nextgap(gap)) > 1 && w->passes < COMB_PASSES) {
        unsigned long bands = threads > 1 ? gap / COMB_BAND : 1;
        w->gap[w->passes] = gap;
        w->bands[w->passes++] = bands < 1 ? 1 : bands > COMB_BANDS ? (int)COMB_BANDS : (int)bands;
    }
    runcrew(threads, combworker, w);
    if (w != &one)
        free(w);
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
 * original indices the records end with say where each record goes.
 *
 * The scratch area: the key records, then the ranks.  Once the ranks are
 * set, the key records' room holds the original indices, the counting
 * sort's output and its counts (12 of the 24 bytes a record takes).
 */
int32_t *sortorder(void *p_scratch, long p_count)
{
    size_t n = (size_t)p_count;
    ST_KEYREC *rec = (ST_KEYREC *)p_scratch;
    int32_t *rank = (int32_t *)(void *)(rec + n);
    int32_t r = findranks(rec, rank, n);

    /* 3n + 1 numbers fit in the room of n >= 2 key records */
    static_assert(sizeof(ST_KEYREC) >= 4 * sizeof(int32_t), "record room");
    int32_t *from = (int32_t *)(void *)rec;
    int32_t *sorted = from + n;
    int32_t *cnt = sorted + n; /* r + 2 <= n + 1 counts */
    for (size_t i = 0; i < n; i++)
        from[i] = (int32_t)i;

    combranks(rank, from, n);
    /* gap 1: a stable counting sort by rank */
    memset(cnt, 0, ((size_t)r + 2) * sizeof *cnt);
    for (size_t i = 0; i < n; i++)
        cnt[rank[i] + 1]++;
    for (int32_t k = 1; k <= r; k++)
        cnt[k] += cnt[k - 1];
    for (size_t i = 0; i < n; i++)
        sorted[cnt[rank[i]]++] = from[i];
    return sorted;
}

void sortwith(ST_ENTRY *p_entries, long p_count, void *p_scratch)
{
    if (p_count < 2 || (unsigned long)p_count > INT32_MAX || p_scratch == nullptr) {
        (void)combsort(p_entries, p_count, sizeof(ST_ENTRY), cmpkey);
        return;
    }
    size_t n = (size_t)p_count;
    ST_KEYREC *rec = (ST_KEYREC *)p_scratch;
    for (size_t i = 0; i < n; i++)
        keyrec(&rec[i], p_entries[i].key, (uint32_t)i);
    int32_t *sorted = sortorder(p_scratch, p_count);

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
