/*
 * Builds the lookup tables of a sorted dictionary: where each first byte's
 * entries begin, its shortest key, each entry's rank in its run of
 * identical keys, and the trie over the distinct keys.  Runs once; the
 * tables are read-only afterwards.
 */
#include "convert/scan.h"
#include "convert/convert.h"
#include "convert/trie.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

enum {
    INDEX_AHEAD = 16,      /* entries whose keys are fetched ahead of the walk */
    INDEX_PARTS = 64,      /* parts of the scan on several threads */
    INDEX_RUNS = 64,       /* first-byte runs a part notes; more send the buckets to one thread */
};

ST_DICT *g_active;

/*
 * Notes in p_b (a dictionary's begins) the first two bytes of p_e's key,
 * or its one byte followed by any.  Threads of the scan may note at
 * once; a bit already set is only read.
 */
static inline void notebegin(uint64_t *p_b, const ST_ENTRY *p_e)
{
    const unsigned char *k = p_e->key;
    if (p_e->keylen == 1) {
        for (int w = 0; w < 4; w++)
            if (__atomic_load_n(&p_b[k[0] * 4 + w], __ATOMIC_RELAXED) != ~0ull)
                __atomic_fetch_or(&p_b[k[0] * 4 + w], ~0ull, __ATOMIC_RELAXED);
        return;
    }
    int at = k[0] << 8 | k[1];
    uint64_t bit = 1ull << (at & 63);
    if ((__atomic_load_n(&p_b[at >> 6], __ATOMIC_RELAXED) & bit) == 0)
        __atomic_fetch_or(&p_b[at >> 6], bit, __ATOMIC_RELAXED);
}

/* Whether fewer than half of the characters that p_c begins in a
 * Shift_JIS run (told apart by their second byte: a lead byte's trail
 * bytes, any byte after another) begin keys, as p_b, a dictionary's
 * begins table, says: a search there is then worth the test of the
 * table first.  In a UTF-8 run the first two bytes tell too few
 * characters apart (those of a kana stand for 64 of them), and the test
 * costs more than it saves. */
static int fewbegin(const uint64_t *p_b, int p_c)
{
    if (g_opts.utf8)
        return 0;
    int all = 0;
    int set = 0;
    for (int c1 = 1; c1 < 256; c1++) {
        if (is_sjis_lead((unsigned char)p_c) && (c1 < 0x40 || c1 == 0x7F || c1 > 0xFC))
            continue;
        all++;
        set += (int)(p_b[(p_c << 8 | c1) >> 6] >> (c1 & 63)) & 1;
    }
    return set * 2 < all;
}

/* A run of entries whose keys begin with one byte, as a part of the scan
 * sees it: where it starts and the shortest key in the part's share. */
struct ST_BYTERUN {
    int32_t at;
    int32_t shortest;
    unsigned char c;
};

/* One part of the scan: the neighbours (i - 1, i) for lo <= i < hi. */
struct ST_SCANPART {
    int32_t lo;
    int32_t hi;
    int sorted;              /* 0: a pair out of order */
    int cont;                /* 1: its first entry goes on with the duplicates before it */
    int32_t keys[256];       /* distinct keys beginning with each byte, counted where they begin */
    int runcnt;              /* first-byte runs begun in it; INDEX_RUNS + 1: too many */
    ST_BYTERUN run[INDEX_RUNS];
    int32_t shortest;        /* of the part's entries that continue the run before it */
};

struct ST_SCANCREW {
    ST_ENTRY *e;
    uint64_t *begins; /* the dictionary's, noted by every part */
    ST_SCANPART part[INDEX_PARTS];
    int cnt;
};

/*
 * Part p_p of the scan, on its own: the duplicate ranks as if no run
 * came into it (a run continued from the part before it is numbered on
 * later), order, the keys ending in it, and its first-byte runs.
 */
static void scanpart(ST_SCANCREW *p_w, ST_SCANPART *p_p)
{
    ST_ENTRY *e = p_w->e;
    int32_t n = p_w->part[p_w->cnt - 1].hi;
    int32_t shortest = INT32_MAX; /* of the current first-byte run's entries in the part */
    int in = 1;                   /* still in the run the part began in */
    p_p->sorted = 1;
    for (int32_t i = p_p->lo; i < p_p->hi; i++) {
        const ST_ENTRY *a = &e[i - 1];
        ST_ENTRY *b = &e[i];
        if (i + INDEX_AHEAD < n)
            __builtin_prefetch(e[i + INDEX_AHEAD].key);
        notebegin(p_w->begins, b);
        if (b->key[0] != a->key[0]) {
            if (in)
                p_p->shortest = shortest;
            else if (p_p->runcnt <= INDEX_RUNS)
                p_p->run[p_p->runcnt - 1].shortest = shortest;
            in = 0;
            if (p_p->runcnt < INDEX_RUNS)
                p_p->run[p_p->runcnt] = ST_BYTERUN{i, 0, b->key[0]};
            if (p_p->runcnt <= INDEX_RUNS)
                p_p->runcnt++;
            shortest = b->keylen;
        } else if (b->keylen < shortest) {
            shortest = b->keylen;
        }
        if (b->keylen == a->keylen && memcmp(b->key, a->key, (size_t)b->keylen) == 0) {
            /* the entry before the part is another thread's to number */
            b->duprank = i == p_p->lo ? 1 : a->duprank + 1;
            if (i == p_p->lo)
                p_p->cont = 1;
        } else {
            b->duprank = 1;
            if (p_p->sorted && cmpkey(a, b) > 0)
                p_p->sorted = 0;
            p_p->keys[b->key[0]]++;
        }
    }
    if (in)
        p_p->shortest = shortest;
    else if (p_p->runcnt <= INDEX_RUNS)
        p_p->run[p_p->runcnt - 1].shortest = shortest;
}

/* Scans part p_i of the entries. */
static void scanparti(void *p_arg, int p_i)
{
    ST_SCANCREW *w = (ST_SCANCREW *)p_arg;
    scanpart(w, &w->part[p_i]);
}

/*
 * The scan of indexdict on several threads, in parts, then joined in
 * order: a run of duplicates that goes on from one part into the next
 * is numbered on, the distinct keys are added up, and the first-byte
 * runs are replayed as the one-thread scan meets them, a later run of a
 * byte overriding an earlier one.  Sets what the one-thread scan sets;
 * 1 when the keys are in order.  -1 with nothing done: without memory,
 * or with so many first-byte runs that the one thread is better.
 */
static int scancrew(ST_DICT *p_dict, ST_KEYS *p_k, int p_threads)
{
    ST_ENTRY *e = p_dict->entries;
    int32_t n = p_dict->count;
    ST_SCANCREW *w = (ST_SCANCREW *)calloc(1, sizeof *w);
    if (w == nullptr)
        return -1;
    w->e = e;
    w->begins = p_dict->begins;
    w->cnt = INDEX_PARTS;
    for (int i = 0; i < INDEX_PARTS; i++) {
        w->part[i].lo = 1 + (int32_t)((int64_t)(n - 1) * i / INDEX_PARTS);
        w->part[i].hi = 1 + (int32_t)((int64_t)(n - 1) * (i + 1) / INDEX_PARTS);
    }
    runparts(p_threads, w->cnt, scanparti, w);
    for (int i = 0; i < w->cnt; i++)
        if (w->part[i].runcnt > INDEX_RUNS) {
            /* the duplicate ranks are set again, whole, by the one thread */
            free(w);
            return -1;
        }

    int sorted = 1;
    p_k->keys[e[0].key[0]] = 1;
    e[0].duprank = 1;
    notebegin(p_dict->begins, &e[0]);
    int32_t shortest = e[0].keylen;
    for (int i = 0; i < w->cnt; i++) {
        const ST_SCANPART *p = &w->part[i];
        /* a run of duplicates going on into the part: its entries there
         * were numbered from 1 */
        int32_t add = e[p->lo - 1].duprank;
        for (int32_t j = p->lo; p->cont && j < p->hi && (j == p->lo || e[j].duprank != 1); j++)
            e[j].duprank += add;
        sorted &= p->sorted;
        for (int c = 0; c < 256; c++)
            p_k->keys[c] += p->keys[c];
        if (p->shortest < shortest)
            shortest = p->shortest;
        for (int r = 0; r < p->runcnt; r++) {
            const ST_BYTERUN *x = &p->run[r];
            p_dict->bucketstart[x->c] = x->at;
            p_dict->shortest[e[x->at - 1].key[0]] = shortest;
            shortest = x->shortest;
        }
    }
    p_dict->shortest[e[n - 1].key[0]] = shortest;
    free(w);
    return sorted;
}

/*
 * The scan of indexdict on one thread.  Gives 1 when the keys are in
 * order.
 */
static int scanone(ST_DICT *p_dict, ST_KEYS *p_k)
{
    int32_t n = p_dict->count;
    ST_ENTRY *e = p_dict->entries;
    /* one pass over neighbouring entries fills the buckets, the shortest
     * keys, the ranks and the first two bytes, sees whether the keys are in order, and
     * counts each first byte's distinct keys for the trie */
    int sorted = 1;
    p_k->keys[e[0].key[0]] = 1;
    int32_t shortest = e[0].keylen; /* of the keys beginning with the current first byte */
    e[0].duprank = 1;
    notebegin(p_dict->begins, &e[0]);
    for (int32_t i = 1; i < n; i++) {
        const ST_ENTRY *a = &e[i - 1];
        ST_ENTRY *b = &e[i];
        /* the keys lie in file order: fetch ahead the ones soon compared */
        if (i + INDEX_AHEAD < n)
            __builtin_prefetch(e[i + INDEX_AHEAD].key);
        notebegin(p_dict->begins, b);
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
            p_k->keys[b->key[0]]++;
        }
    }
    p_dict->shortest[e[n - 1].key[0]] = shortest;
    return sorted;
}

void indexdict(ST_DICT *p_dict)
{
    int32_t n = p_dict->count;
    ST_ENTRY *e = p_dict->entries;
    if (n == 0)
        return;
    ST_KEYS k;
    memset(&k, 0, sizeof k);
    k.entries = e;
    int threads = n < CREW_INDEX_ENTRIES ? 1 : tablethreads();
    int sorted = threads > 1 ? scancrew(p_dict, &k, threads) : -1;
    if (sorted < 0)
        sorted = scanone(p_dict, &k);
    p_dict->bucketstart[256] = n;
    for (int c = 255; c > e[0].key[0]; c--)
        if (p_dict->bucketstart[c] == 0)
            p_dict->bucketstart[c] = p_dict->bucketstart[c + 1];

    /* a converter steps over a character that no key begins with
     * without searching: the search could only have failed there */
    for (int c = 0; c < 256; c++)
        if (p_dict->bucketstart[c + 1] - 1 < p_dict->bucketstart[c])
            p_dict->skip[c] = !is_lead((unsigned char)c) ? 1 : g_opts.utf8 ? SKIP_UTF8 : 2;
        else if (c < 0x80)
            /* the stride stops at it, and the begins table says whether
             * a key may begin there: most ASCII text begins none */
            p_dict->skip[c] = SKIP_PAIR;
        else if (fewbegin(p_dict->begins, c))
            /* the begins table says whether a key may begin at it too */
            p_dict->skip[c] = SKIP_LEAD;
    /* the stride steps over an ASCII byte that no key begins with, and
     * over one whose keys all go on with a byte of more than ASCII
     * (a letter before a kanji) when an ASCII byte follows it */
    for (int c = 0; c < 0x80; c++) {
        int ascii = 0;
        for (int w = 0; w < 2; w++)
            ascii |= p_dict->begins[c * 4 + w] != 0;
        p_dict->stride[c] = (unsigned char)(p_dict->skip[c] != SKIP_PAIR ? STRIDE_ANY | STRIDE_ASCII
                                            : ascii ? 0 : STRIDE_ASCII);
    }

    /* keys loaded as they stood in the file may be out of order; the
     * trie would then find matches that the binary searches miss */
    if (sorted) {
        memcpy(k.start, p_dict->bucketstart, sizeof k.start);
        for (int c = 0; c < 256; c++)
            k.cnt += k.keys[c];
        p_dict->trie = buildtrie(&k, g_opts.utf8);
    }
}
