/*
 * The comb sort of sortentries replayed exactly, only faster: each key
 * ranked by a radix sort, the comb passes run over the ranks on several
 * threads, the gap-1 tail a counting sort.  Same order, same exchanges.
 */
#include "dict/dict.h"
#include "common/common.h"

#include <sched.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

enum {
    SMALL_RUN = 24,     /* sort keys sorted by insertion below this many */
    DEEP_KEY = 128,     /* past this depth the radix sort hands over to qsort */
    CREW_KEYS = 1 << 15, /* keys below which the ranks are found on one thread */
    SPLIT_SHARE = 16,   /* a first byte holding more than 1/SPLIT_SHARE of the keys is split by its second */
    MAX_TASKS = 256 + SPLIT_SHARE * 256,
    COMB_BAND = 512,    /* fewest columns of a comb pass one thread takes */
    COMB_BANDS = 64,    /* parts of a comb pass at most */
    COMB_PASSES = 96,   /* comb passes above gap 1 at most: 1.3^96 > 2^31 */
    COMB_WIDE = 2,      /* bands per thread from which a pass is cut by columns, not rows */
    COMB_NARROW = 4,    /* gaps below which a pass carries its columns' records side by side */
};

/* The first eight bytes of p_key as a number that orders like them. */
static uint64_t keyhead(const unsigned char *p_key)
{
    uint64_t h = 0;
    int j = 0;
    for (; j < 8 && p_key[j] != 0; j++)
        h = h << 8 | p_key[j];
    return j == 0 ? 0 : h << (8 * (8 - j));
}

void sortkey(ST_SORTKEY *p_r, const unsigned char *p_key, uint32_t p_off, uint32_t p_idx)
{
    p_r->head = keyhead(p_key);
    p_r->idx = p_idx;
    p_r->off = p_off;
}

/* The key of p_r. */
static inline const unsigned char *keyof(const ST_KEYSRC *p_src, const ST_SORTKEY *p_r)
{
    return p_src->table != nullptr ? p_src->table[p_r->off] : (const unsigned char *)(p_src->base + p_r->off);
}

/* strcmp order of two sort keys' keys, found through p_src. */
static int cmprec(const void *p_a, const void *p_b, void *p_src)
{
    const ST_SORTKEY *a = (const ST_SORTKEY *)p_a;
    const ST_SORTKEY *b = (const ST_SORTKEY *)p_b;
    if (a->head != b->head)
        return a->head < b->head ? -1 : 1;
    /* a key that ends within its head is all there is */
    if ((a->head & 0xFF) == 0)
        return 0;
    const ST_KEYSRC *src = (const ST_KEYSRC *)p_src;
    return strcmp((const char *)keyof(src, a) + 8, (const char *)keyof(src, b) + 8);
}

static void insertrecs(const ST_KEYSRC *p_src, ST_SORTKEY *p_a, size_t p_n)
{
    for (size_t i = 1; i < p_n; i++) {
        ST_SORTKEY r = p_a[i];
        size_t j = i;
        while (j > 0 && cmprec(&p_a[j - 1], &r, (void *)p_src) > 0) {
            p_a[j] = p_a[j - 1];
            j--;
        }
        p_a[j] = r;
    }
}

/* Byte p_d of a sort key's key (0 past its end). */
static inline unsigned keybyte(const ST_KEYSRC *p_src, const ST_SORTKEY *p_r, size_t p_d)
{
    return p_d < 8 ? (unsigned)(p_r->head >> (56 - 8 * p_d)) & 0xFF : keyof(p_src, p_r)[p_d];
}

/* Groups the p_n sort keys at p_a in place by their keys' byte p_d, in
 * byte order; bucket c ends at p_end[c]. */
static void splitrecs(const ST_KEYSRC *p_src, ST_SORTKEY *p_a, size_t p_n, size_t p_d, size_t p_end[256])
{
    size_t cnt[256] = {0};
    for (size_t i = 0; i < p_n; i++)
        cnt[keybyte(p_src, &p_a[i], p_d)]++;
    size_t next[256];
    size_t at = 0;
    for (int c = 0; c < 256; c++) {
        next[c] = at;
        at += cnt[c];
        p_end[c] = at;
    }
    for (unsigned c = 0; c < 256; c++) {
        while (next[c] < p_end[c]) {
            ST_SORTKEY r = p_a[next[c]];
            unsigned b = keybyte(p_src, &r, p_d);
            while (b != c) {
                ST_SORTKEY t = p_a[next[b]];
                p_a[next[b]++] = r;
                r = t;
                b = keybyte(p_src, &r, p_d);
            }
            p_a[next[c]++] = r;
        }
    }
}

/* The end of the part of p_a[p_at .. p_end - 1], a run grouped by its
 * keys' byte p_d in byte order, that starts at p_at: the first record
 * whose byte is higher, found by steps that double, then halve. */
static size_t partend(const ST_KEYSRC *p_src, const ST_SORTKEY *p_a, size_t p_at, size_t p_end, size_t p_d)
{
    unsigned c = keybyte(p_src, &p_a[p_at], p_d);
    size_t lo = p_at + 1, step = 1;
    while (lo + step < p_end && keybyte(p_src, &p_a[lo + step - 1], p_d) == c) {
        lo += step;
        step *= 2;
    }
    size_t hi = lo + step < p_end ? lo + step : p_end;
    while (lo < hi) {
        size_t m = lo + (hi - lo) / 2;
        if (keybyte(p_src, &p_a[m], p_d) == c)
            lo = m + 1;
        else
            hi = m;
    }
    return lo;
}

/* A run of records split by their keys' byte depth: its parts from next
 * up to end are still to be sorted, from byte depth + 1 on. */
struct ST_SPLIT {
    size_t next;
    size_t end;
    size_t depth;
};

/*
 * In-place most-significant-byte radix sort of p_n records whose keys
 * agree in their first p_d bytes.  Keys that end at byte p_d land in
 * part 0 and are all alike, so that part needs no further work.  The
 * first eight bytes come from the records themselves, not the keys.
 * The runs split and not yet done wait on a stack of their own, one
 * for each byte deeper, so that the sort needs a few KiB of the
 * thread's stack however long the keys' shared beginnings are.
 */
static void radixrecs(const ST_KEYSRC *p_src, ST_SORTKEY *p_a, size_t p_n, size_t p_d)
{
    ST_SPLIT split[DEEP_KEY + 1];
    int top = 0;
    size_t at = 0, n = p_n, d = p_d;
    for (;;) {
        if (n < SMALL_RUN) {
            insertrecs(p_src, p_a + at, n);
        } else if (d > DEEP_KEY) {
            qsort_r(p_a + at, n, sizeof *p_a, cmprec, (void *)p_src);
        } else {
            /* each run on the stack is a part of the one below it, a byte
             * deeper: depths p_d .. DEEP_KEY, DEEP_KEY + 1 runs at most */
            size_t end[256];
            splitrecs(p_src, p_a + at, n, d, end);
            split[top++] = ST_SPLIT{at + end[0], at + n, d};
        }
        /* the next part of two records or more */
        n = 0;
        while (n < 2 && top > 0) {
            ST_SPLIT *s = &split[top - 1];
            if (s->next == s->end) {
                top--;
                continue;
            }
            at = s->next;
            s->next = partend(p_src, p_a, at, s->end, s->depth);
            n = s->next - at;
            d = s->depth + 1;
        }
        if (n < 2)
            return;
    }
}

size_t keysroom(long p_count)
{
#ifdef SORVIK_REFSORT
    /* the literal way alone: combsort over the entries, no scratch, and a
     * load that sorts takes the one-thread way to it */
    (void)p_count;
    return 0;
#endif
    if (p_count < 2 || (unsigned long)p_count > INT32_MAX)
        return 0;
    return (size_t)p_count * (sizeof(ST_SORTKEY) + sizeof(int32_t));
}

size_t sortroom(long p_count)
{
    /* the layout of sortwith: a table of the keys, then the scratch of
     * sortkeys, each sort key naming its key's place in the table */
    size_t room = keysroom(p_count);
    return room == 0 ? 0 : room + (size_t)p_count * sizeof(const unsigned char *);
}

/* A run of sort keys sorted on its own: all its keys share their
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
    const ST_KEYSRC *src;
    ST_SORTKEY *rec;
    int32_t *rank;
    ST_TASK *task;     /* in key order */
    int *order;        /* the tasks, largest first */
    int cnt;
    size_t end[256];   /* where each first byte's group ends */
    int big[SPLIT_SHARE]; /* the groups split by their second byte */
    int bigcnt;
    size_t (*sub)[256];   /* for each of them, where each second byte's part ends */
};

/* Sorts a task's sort keys and ranks them within the task. */
static void ranktask(ST_RANKCREW *p_w, ST_TASK *p_t)
{
    ST_SORTKEY *a = p_w->rec + p_t->at;
    int32_t *rank = p_w->rank;
    if (!p_t->alike)
        radixrecs(p_w->src, a, p_t->n, p_t->depth);
    int32_t r = 0;
    rank[a[0].idx] = 0;
    for (uint32_t j = 1; j < p_t->n; j++) {
        if (!p_t->alike && cmprec(&a[j - 1], &a[j], (void *)p_w->src) != 0)
            r++;
        rank[a[j].idx] = r;
    }
    p_t->dist = r + 1;
}

/* Adds the ranks of the tasks before it to a task's ranks. */
static void offsettask(ST_RANKCREW *p_w, ST_TASK *p_t)
{
    ST_SORTKEY *a = p_w->rec + p_t->at;
    for (uint32_t j = 0; j < p_t->n; j++)
        p_w->rank[a[j].idx] += p_t->first;
}

/* The three steps of the rank finders, each a part per call of runparts:
 * split one large group by its second byte; sort one task and rank its
 * keys within it; add the ranks before it to one task's ranks. */
static void splitpart(void *p_arg, int p_i)
{
    ST_RANKCREW *w = (ST_RANKCREW *)p_arg;
    int c = w->big[p_i];
    size_t at = w->end[c - 1];
    splitrecs(w->src, w->rec + at, w->end[c] - at, 1, w->sub[p_i]);
}

static void rankpart(void *p_arg, int p_i)
{
    ST_RANKCREW *w = (ST_RANKCREW *)p_arg;
    ranktask(w, &w->task[w->order[p_i]]);
}

static void offsetpart(void *p_arg, int p_i)
{
    ST_RANKCREW *w = (ST_RANKCREW *)p_arg;
    offsettask(w, &w->task[w->order[p_i]]);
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
 * keys the records are grouped by their first byte (unless p_end says
 * where the groups already end), the largest groups split by their
 * second byte too, and the groups are sorted and ranked on several
 * threads.  The ranks are the same however they are found.
 */
static int32_t findranks(const ST_KEYSRC *p_src, ST_SORTKEY *p_rec, int32_t *p_rank, size_t p_n,
                         const size_t *p_end)
{
    ST_RANKCREW w;
    memset(&w, 0, sizeof w);
    w.src = p_src;
    w.rec = p_rec;
    w.rank = p_rank;
    int threads = p_n < CREW_KEYS ? 1 : tablethreads();
    ST_TASK one;
    int oneorder = 0;
    if (threads > 1 || p_end != nullptr) {
        w.task = (ST_TASK *)malloc(MAX_TASKS * sizeof *w.task);
        w.order = (int *)malloc(MAX_TASKS * sizeof *w.order);
        w.sub = (size_t(*)[256])malloc(SPLIT_SHARE * sizeof *w.sub);
    }
    if (w.task == nullptr || w.order == nullptr || w.sub == nullptr) {
        free(w.task);
        free(w.order);
        free(w.sub);
        w.sub = nullptr;
        threads = 1;
        w.task = &one;
        w.order = &oneorder;
        addtask(&w, 0, p_n, 0, 0);
    } else {
        if (p_end != nullptr)
            memcpy(w.end, p_end, sizeof w.end);
        else
            splitrecs(p_src, p_rec, p_n, 0, w.end);
        /* no key is empty: group 0 stays empty, and is never split */
        for (int c = 1; c < 256; c++)
            if (w.end[c] - w.end[c - 1] > p_n / SPLIT_SHARE)
                w.big[w.bigcnt++] = c;
        if (w.bigcnt > 0)
            runparts(threads, w.bigcnt, splitpart, &w);
        for (int c = 0, b = 0; c < 256; c++) {
            size_t at = c == 0 ? 0 : w.end[c - 1];
            size_t n = w.end[c] - at;
            if (b == w.bigcnt || w.big[b] != c) {
                addtask(&w, at, n, 1, 0);
                continue;
            }
            const size_t *sub = w.sub[b++];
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
    runparts(threads, w.cnt, rankpart, &w);
    int32_t first = 0;
    for (int i = 0; i < w.cnt; i++) {
        w.task[i].first = first;
        first += w.task[i].dist;
    }
    runparts(threads, w.cnt, offsetpart, &w);
    if (w.task != &one) {
        free(w.task);
        free(w.order);
        free(w.sub);
    }
    return first - 1;
}

/* The comb sort's passes over the ranks, shared by their threads.  A
 * wide pass is cut by columns into bands; a narrow one (few columns, too
 * few for every thread to take its own) is cut by rows into chunks, one
 * a thread, that carry their columns' records into each other. */
struct ST_COMBCREW {
    int32_t *rank;
    int32_t *from;
    unsigned long n;
    int chunks;                           /* chunks of a narrow pass */
    unsigned long cut[TABLE_THREADS + 1]; /* where chunk t starts; cut[chunks] is n */
    unsigned long width;                  /* columns each chunk's carries have room for */
    int32_t *sumrank;                     /* chunk t's column maxima from t * width on */
    int32_t *sumfrom;
    int32_t *edgerank;                    /* chunk t's carries in, then its first row's outputs */
    int32_t *edgefrom;
    unsigned long gap[COMB_PASSES];
    int bands[COMB_PASSES]; /* parts of the pass's columns, taken one by one; 0: a narrow pass */
    int passes;
    int grab[2 * COMB_PASSES]; /* next task of the step to take (atomic) */
    int done[2 * COMB_PASSES]; /* tasks of the step finished (atomic) */
    unsigned char taken[2 * COMB_PASSES][TABLE_THREADS]; /* chunks of a narrow step taken (atomic) */
    int workers;               /* workers started so far (atomic) */
};

/* A record as the narrow passes carry it: its rank above its original
 * index, so that one comparison of two packed records against the rank
 * alone tells which stays. */
static inline uint64_t packrec(const int32_t *p_rank, const int32_t *p_from, unsigned long p_i)
{
    return (uint64_t)(uint32_t)p_rank[p_i] << 32 | (uint32_t)p_from[p_i];
}

static inline void unpackrec(int32_t *p_rank, int32_t *p_from, unsigned long p_i, uint64_t p_v)
{
    p_rank[p_i] = (int32_t)(p_v >> 32);
    p_from[p_i] = (int32_t)(uint32_t)p_v;
}

/* The carried record *p_c meets record p_x one row down: the one that
 * stays behind is given back, and the other goes on as *p_c.  *p_c stays
 * only while its rank is strictly higher. */
static inline uint64_t carrypast(uint64_t *p_c, uint64_t p_x)
{
    uint64_t keep = -(uint64_t)(*p_c > (p_x | 0xFFFFFFFFu));
    uint64_t d = (p_x ^ *p_c) & ~keep;
    *p_c ^= d;
    return p_x ^ d;
}

/*
 * A pass of gap 2 or 3 over p_lo .. p_hi - 1 (at least p_gap records):
 * the columns' carried records held side by side, each row met by all of
 * them at once.  With p_write 0 nothing is written, and p_c is left with
 * the records carried out (see combsum); else every record ends where
 * the pass leaves it, the carried ones in the last row.
 */
static void combcolumns(int32_t *p_rank, int32_t *p_from, unsigned long p_gap, unsigned long p_lo,
                        unsigned long p_hi, int p_write, uint64_t p_c[COMB_NARROW])
{
    uint64_t c0 = packrec(p_rank, p_from, p_lo);
    uint64_t c1 = packrec(p_rank, p_from, p_lo + 1);
    uint64_t c2 = p_gap == 3 ? packrec(p_rank, p_from, p_lo + 2) : 0;
    unsigned long i = p_lo + p_gap;
    for (; i + p_gap <= p_hi; i += p_gap) {
        uint64_t o0 = carrypast(&c0, packrec(p_rank, p_from, i));
        uint64_t o1 = carrypast(&c1, packrec(p_rank, p_from, i + 1));
        uint64_t o2 = p_gap == 3 ? carrypast(&c2, packrec(p_rank, p_from, i + 2)) : 0;
        if (p_write) {
            unpackrec(p_rank, p_from, i - p_gap, o0);
            unpackrec(p_rank, p_from, i + 1 - p_gap, o1);
            if (p_gap == 3)
                unpackrec(p_rank, p_from, i - 1, o2);
        }
    }
    p_c[0] = c0;
    p_c[1] = c1;
    p_c[2] = c2;
    for (unsigned long k = 0; i + k < p_hi; k++) {
        uint64_t o = carrypast(&p_c[k], packrec(p_rank, p_from, i + k));
        if (p_write)
            unpackrec(p_rank, p_from, i + k - p_gap, o);
    }
    for (unsigned long j = p_hi - p_gap; p_write && j < p_hi; j++)
        unpackrec(p_rank, p_from, j, p_c[(j - p_lo) % p_gap]);
}

/* The exchanges of i and i + p_gap for p_lo <= i < p_hi, in order,
 * written without branches so that they vectorise. */
static inline void exchanges(int32_t *p_rank, int32_t *p_from, unsigned long p_gap, unsigned long p_lo,
                             unsigned long p_hi)
{
    for (unsigned long i = p_lo; i < p_hi; i++) {
        int32_t a = p_rank[i];
        int32_t b = p_rank[i + p_gap];
        int32_t fa = p_from[i];
        int32_t fb = p_from[i + p_gap];
        int32_t x = -(int32_t)(a > b);
        p_rank[i] = (a & ~x) | (b & x);
        p_rank[i + p_gap] = (b & ~x) | (a & x);
        p_from[i] = (fa & ~x) | (fb & x);
        p_from[i + p_gap] = (fb & ~x) | (fa & x);
    }
}

/*
 * The exchanges of i and i + p_gap for p_lo <= i < p_hi - p_gap, in
 * order; gaps narrower than a vector go their own way.
 */
static void combrange(int32_t *p_rank, int32_t *p_from, unsigned long p_gap, unsigned long p_lo,
                      unsigned long p_hi)
{
    if (p_gap < COMB_NARROW) {
        uint64_t c[COMB_NARROW];
        if (p_hi - p_lo > p_gap)
            combcolumns(p_rank, p_from, p_gap, p_lo, p_hi, 1, c);
        return;
    }
    if (p_hi - p_lo > p_gap)
        exchanges(p_rank, p_from, p_gap, p_lo, p_hi - p_gap);
}

/*
 * Band p_band of wide pass p_pass: the exchanges of i and i + gap for the
 * i whose column i mod gap lies in the band, row by row.  Those of one
 * column depend on each other, in row order as the pass makes them, and
 * on no other column's: the bands may be done in any order, or at once.
 */
static void combband(const ST_COMBCREW *p_w, int p_pass, int p_band)
{
    int32_t *rank = p_w->rank;
    int32_t *from = p_w->from;
    unsigned long gap = p_w->gap[p_pass];
    if (p_w->bands[p_pass] == 1) {
        combrange(rank, from, gap, 0, p_w->n);
        return;
    }
    unsigned long end = p_w->n - gap;
    unsigned long c0 = gap * (unsigned long)p_band / (unsigned long)p_w->bands[p_pass];
    unsigned long c1 = gap * (unsigned long)(p_band + 1) / (unsigned long)p_w->bands[p_pass];
    for (unsigned long row = 0; row + c0 < end; row += gap) {
        unsigned long hi = row + c1 < end ? row + c1 : end;
        exchanges(rank, from, gap, row + c0, hi);
    }
}

/* Writes chunk p_t's first-row outputs of a narrow pass of gap p_gap into
 * the last row of chunk p_t - 1, where they belong. */
static void placeedge(const ST_COMBCREW *p_w, int p_t, unsigned long p_gap)
{
    unsigned long at = p_w->cut[p_t] - p_gap;
    memcpy(p_w->rank + at, p_w->edgerank + (size_t)p_t * p_w->width, p_gap * sizeof *p_w->rank);
    memcpy(p_w->from + at, p_w->edgefrom + (size_t)p_t * p_w->width, p_gap * sizeof *p_w->from);
}

/*
 * The first step of narrow pass p_pass for chunk p_t (not the last one):
 * the previous pass's outputs that chunk p_t + 1 kept back are put in
 * place, then each column's record that a pass over the chunk alone
 * would carry out of it is noted: the highest rank, the last record
 * with it where several have it, as an exchange happens only on a
 * strict ">".
 */
static void combsum(const ST_COMBCREW *p_w, int p_pass, int p_t)
{
    if (p_pass > 0 && p_w->bands[p_pass - 1] == 0)
        placeedge(p_w, p_t + 1, p_w->gap[p_pass - 1]);
    const int32_t *rank = p_w->rank;
    const int32_t *from = p_w->from;
    unsigned long gap = p_w->gap[p_pass];
    unsigned long lo = p_w->cut[p_t], hi = p_w->cut[p_t + 1];
    int32_t *__restrict sr = p_w->sumrank + (size_t)p_t * p_w->width;
    int32_t *__restrict sf = p_w->sumfrom + (size_t)p_t * p_w->width;
    if (gap < COMB_NARROW) {
        uint64_t c[COMB_NARROW];
        combcolumns(p_w->rank, p_w->from, gap, lo, hi, 0, c);
        for (unsigned long k = 0; k < gap; k++) {
            sr[k] = (int32_t)(c[k] >> 32);
            sf[k] = (int32_t)(uint32_t)c[k];
        }
        return;
    }
    memcpy(sr, rank + lo, gap * sizeof *sr);
    memcpy(sf, from + lo, gap * sizeof *sf);
    for (unsigned long row = lo + gap; row < hi; row += gap) {
        unsigned long m = hi - row < gap ? hi - row : gap;
        const int32_t *__restrict xr = rank + row;
        const int32_t *__restrict xf = from + row;
        for (unsigned long k = 0; k < m; k++) {
            int32_t x = -(int32_t)(xr[k] >= sr[k]);
            sr[k] = (sr[k] & ~x) | (xr[k] & x);
            sf[k] = (sf[k] & ~x) | (xf[k] & x);
        }
    }
}

/*
 * The second step of narrow pass p_pass for chunk p_t.  The record each
 * column carries into the chunk is the one the chunks before it carry
 * out of them all together, found from their notes (the highest rank,
 * the latest chunk on a tie).  It meets the chunk's first row, the
 * outputs of which belong to the previous chunk's last row and are kept
 * back until that chunk has been read; the rest of the chunk is passed
 * over as one pass does it.  The last row's records are left as carried
 * out, for the next chunk's outputs to replace.
 */
static void combrun(const ST_COMBCREW *p_w, int p_pass, int p_t)
{
    int32_t *rank = p_w->rank;
    int32_t *from = p_w->from;
    unsigned long gap = p_w->gap[p_pass];
    unsigned long lo = p_w->cut[p_t], hi = p_w->cut[p_t + 1];
    if (p_t > 0) {
        int32_t *__restrict er = p_w->edgerank + (size_t)p_t * p_w->width;
        int32_t *__restrict ef = p_w->edgefrom + (size_t)p_t * p_w->width;
        for (int u = 0; u < p_t; u++) {
            /* column k of this chunk is column (k + off) mod gap of chunk u */
            unsigned long off = (lo - p_w->cut[u]) % gap;
            const int32_t *sr = p_w->sumrank + (size_t)u * p_w->width;
            const int32_t *sf = p_w->sumfrom + (size_t)u * p_w->width;
            for (unsigned long k = 0; k < gap; k++) {
                unsigned long j = k + off < gap ? k + off : k + off - gap;
                int ge = u == 0 || sr[j] >= er[k];
                er[k] = ge ? sr[j] : er[k];
                ef[k] = ge ? sf[j] : ef[k];
            }
        }
        for (unsigned long k = 0; k < gap; k++) {
            int32_t cr = er[k], cf = ef[k];
            int32_t xr = rank[lo + k], xf = from[lo + k];
            int sw = cr > xr;
            er[k] = sw ? xr : cr;
            ef[k] = sw ? xf : cf;
            rank[lo + k] = sw ? cr : xr;
            from[lo + k] = sw ? cf : xf;
        }
    }
    combrange(rank, from, gap, lo, hi);
}

/* The tasks of step p_step: pass p_step / 2, its first or second half. */
static int steptasks(const ST_COMBCREW *p_w, int p_step)
{
    int p = p_step / 2;
    if (p_w->bands[p] != 0)
        return p_step % 2 == 0 ? p_w->bands[p] : 0;
    return p_step % 2 == 0 ? p_w->chunks - 1 : p_w->chunks;
}

/* A worker: the steps in order, each one's tasks as they come, waiting
 * at the end of a step until all its tasks are done. */
static void *combworker(void *p_arg)
{
    ST_COMBCREW *w = (ST_COMBCREW *)p_arg;
    int me = __atomic_fetch_add(&w->workers, 1, __ATOMIC_RELAXED);
    for (int s = 0; s < 2 * w->passes; s++) {
        int tasks = steptasks(w, s);
        int p = s / 2;
        int b;
        if (w->bands[p] != 0) {
            while ((b = __atomic_fetch_add(&w->grab[s], 1, __ATOMIC_RELAXED)) < tasks) {
                combband(w, p, b);
                __atomic_fetch_add(&w->done[s], 1, __ATOMIC_RELEASE);
            }
        } else {
            /* a worker takes its own chunk first, whose rows it already holds in its cache */
            for (int k = 0; k < tasks; k++) {
                b = (me + k) % tasks;
                if (__atomic_exchange_n(&w->taken[s][b], 1, __ATOMIC_RELAXED) != 0)
                    continue;
                if (s % 2 == 0)
                    combsum(w, p, b);
                else
                    combrun(w, p, b);
                __atomic_fetch_add(&w->done[s], 1, __ATOMIC_RELEASE);
            }
        }
        while (__atomic_load_n(&w->done[s], __ATOMIC_ACQUIRE) < tasks)
            sched_yield();
    }
    return nullptr;
}

/*
 * The comb sort of combsort down to gap 2, step for step, on the p_n
 * ranks, each exchange taking the records' original indices in p_from
 * along.  Passes are shared among several threads, wide ones by columns,
 * narrow ones by rows; p_spare (p_sparecnt numbers, unused meanwhile)
 * holds what the chunks of a narrow pass hand each other.
 *
 * How a pass is cut by rows: each column's part of a pass is a bubble
 * pass, which carries along the last record reaching the highest rank
 * so far, leaving every other record one row higher.  Which record
 * leaves a stretch of rows depends only on the one carried in and on the
 * stretch's own highest rank and its last holder, and that choice
 * (highest rank, later on a tie) may be grouped any way.  So every chunk
 * first notes its columns' highest records, then each chunk finds from
 * the notes before it the records carried into it and passes over
 * itself.  The exchanges made are exactly those of the pass in one go.
 *
 * What each part buys, measured on 3 million keys (bench/phases, best of
 * 5, eight rounds interleaved): with the narrow passes on one thread the
 * sort takes 8-11% longer and the whole load 10%; with gaps 2 and 3 made
 * by plain exchanges, 18% longer on threads and 12% on one core.
 */
static void combranks(int32_t *p_rank, int32_t *p_from, size_t p_n, int32_t *p_spare, size_t p_sparecnt)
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
    w->chunks = threads;
    for (int t = 0; t <= threads; t++)
        w->cut[t] = (unsigned long)((uint64_t)p_n * (uint64_t)t / (uint64_t)threads);
    /* a narrow pass needs every chunk to hold a whole row */
    w->width = p_sparecnt / (4 * (size_t)threads);
    if (w->width > p_n / (size_t)threads)
        w->width = p_n / (size_t)threads;
    w->sumrank = p_spare;
    w->sumfrom = w->sumrank + (size_t)threads * w->width;
    w->edgerank = w->sumfrom + (size_t)threads * w->width;
    w->edgefrom = w->edgerank + (size_t)threads * w->width;
    unsigned long gap = p_n;
    while ((gap = combgap(gap)) > 1 && w->passes < COMB_PASSES) {
        unsigned long bands = threads > 1 ? gap / COMB_BAND : 1;
        int narrow = threads > 1 && bands < (unsigned long)COMB_WIDE * (unsigned long)threads && gap <= w->width;
        w->gap[w->passes] = gap;
        w->bands[w->passes++] = narrow ? 0 : bands < 1 ? 1 : bands > COMB_BANDS ? (int)COMB_BANDS : (int)bands;
    }
    runcrew(threads, combworker, w);
    /* the last narrow pass's kept-back outputs */
    if (w->passes > 0 && w->bands[w->passes - 1] == 0)
        for (int t = 1; t < w->chunks; t++)
            placeedge(w, t, w->gap[w->passes - 1]);
    if (w != &one)
        free(w);
}

/*
 * How it works: combsort compares two entries by strcmp of their keys and
 * exchanges them when the result is positive.  Give every key its rank in
 * key order, equal keys the same rank: then comparing ranks gives the
 * same answer as comparing keys, and the comb sort run over the ranks
 * (with each record's original index alongside) goes through exactly the
 * same comparisons and exchanges as over the 16-byte entries.  When the
 * gap becomes 1 the rest is a stable sort (see combsort), here a counting
 * sort by rank.  The ranks come from a radix sort of the keys; the
 * original indices the records end with say where each record goes.
 *
 * The scratch area: the sort keys, then the ranks.  Once the ranks are
 * set, the sort keys' room holds the original indices, the counting
 * sort's output and its counts (12 of the 16 bytes a sort key takes).
 */
int32_t *sortkeys(void *p_scratch, long p_count, const size_t *p_end, const ST_KEYSRC *p_src)
{
    size_t n = (size_t)p_count;
    ST_SORTKEY *rec = (ST_SORTKEY *)p_scratch;
    int32_t *rank = (int32_t *)(void *)(rec + n);
    int32_t r = findranks(p_src, rec, rank, n, p_end);

    /* 3n + 1 numbers fit in the room of n >= 2 sort keys */
    static_assert(sizeof(ST_SORTKEY) >= 4 * sizeof(int32_t) && SORT_KEEP == 2 * sizeof(int32_t), "key room");
    int32_t *from = (int32_t *)(void *)rec;
    int32_t *sorted = from + n;
    int32_t *cnt = sorted + n; /* r + 2 <= n + 1 counts */
    for (size_t i = 0; i < n; i++)
        from[i] = (int32_t)i;

    combranks(rank, from, n, from + n, (sizeof(ST_SORTKEY) / sizeof(int32_t) - 1) * n);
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

/* The key source of the p_n sort keys at p_keys whose off indexes
 * p_table: where all the keys lie within 4 GiB of the lowest, their
 * addresses from it in place of the indices, one load less for each key
 * read. */
static ST_KEYSRC tablesource(const unsigned char **p_table, ST_SORTKEY *p_keys, size_t p_n)
{
    uintptr_t lo = UINTPTR_MAX, hi = 0;
    for (size_t i = 0; i < p_n; i++) {
        uintptr_t a = (uintptr_t)p_table[i];
        lo = a < lo ? a : lo;
        hi = a > hi ? a : hi;
    }
    ST_KEYSRC src = {0, p_table};
    if (hi - lo <= UINT32_MAX) {
        for (size_t i = 0; i < p_n; i++)
            p_keys[i].off = (uint32_t)((uintptr_t)p_table[p_keys[i].off] - lo);
        src.base = lo;
        src.table = nullptr;
    }
    return src;
}

void sortwith(ST_ENTRY *p_entries, long p_count, void *p_scratch)
{
    if (p_count < 2 || (unsigned long)p_count > INT32_MAX || p_scratch == nullptr) {
        (void)combsort(p_entries, p_count, sizeof(ST_ENTRY), cmpkey);
        return;
    }
    size_t n = (size_t)p_count;
    const unsigned char **table = (const unsigned char **)p_scratch;
    ST_SORTKEY *keys = (ST_SORTKEY *)(void *)(table + n);
    for (size_t i = 0; i < n; i++) {
        table[i] = p_entries[i].key;
        sortkey(&keys[i], p_entries[i].key, (uint32_t)i, (uint32_t)i);
    }
    ST_KEYSRC where = tablesource(table, keys, n);
    int32_t *sorted = sortkeys(keys, p_count, nullptr, &where);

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
