/*
 * Builds the lookup tables of a sorted dictionary: where each first byte's
 * entries begin, its shortest key, each entry's rank in its run of
 * identical keys, the scanners' tables of where a key may begin (skip,
 * stride, begins) and the trie over the distinct keys.  Runs once; the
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

/* One part of the scan: the neighbours (i - 1, i) for lo <= i < hi. */
struct ST_SCANPART {
    int32_t lo;
    int32_t hi;
    int sorted;              /* 0: a pair out of order */
    int cont;                /* 1: its first entry goes on with the duplicates before it */
    int32_t headshort;       /* shortest key of its entries that go on with the first-byte run before it */
    int32_t keys[256];       /* distinct keys beginning with each byte, counted where they begin */
    int32_t runat[256];      /* by first byte: where the last run of it that begins in the part begins, or 0 */
    int32_t runshort[256];   /* that run's shortest key in the part */
    int lastc;               /* first byte of the run the part ends in, -1 when it began no run */
};

struct ST_SCANCREW {
    ST_ENTRY *e;
    int32_t n;
    uint64_t *begins; /* the dictionary's, noted by every part */
    ST_SCANPART *part;
};

/*
 * Part p_i of the scan, on its own: the duplicate ranks as if no run
 * came into it (a run continued from the part before it is numbered on
 * when the parts are joined), order, the keys beginning in it, the
 * first-byte runs it begins, and the shortest keys of each.
 */
static void scanpart(void *p_arg, int p_i)
{
    ST_SCANCREW *w = (ST_SCANCREW *)p_arg;
    ST_SCANPART *p = &w->part[p_i];
    ST_ENTRY *e = w->e;
    int32_t shortest = INT32_MAX; /* of the current first-byte run's entries in the part */
    int c = -1;                   /* the current run's first byte, -1 while in the run the part began in */
    p->sorted = 1;
    for (int32_t i = p->lo; i < p->hi; i++) {
        const ST_ENTRY *a = &e[i - 1];
        ST_ENTRY *b = &e[i];
        /* the keys lie in file order: fetch ahead the ones soon compared */
        if (i + INDEX_AHEAD < w->n)
            __builtin_prefetch(e[i + INDEX_AHEAD].key);
        notebegin(w->begins, b);
        if (b->key[0] != a->key[0]) {
            if (c < 0)
                p->headshort = shortest;
            else
                p->runshort[c] = shortest;
            c = b->key[0];
            p->runat[c] = i;
            shortest = b->keylen;
        } else if (b->keylen < shortest) {
            shortest = b->keylen;
        }
        if (b->keylen == a->keylen && memcmp(b->key, a->key, (size_t)b->keylen) == 0) {
            /* the entry before the part is another part's to number */
            b->duprank = i == p->lo ? 1 : a->duprank + 1;
            if (i == p->lo)
                p->cont = 1;
        } else {
            b->duprank = 1;
            if (p->sorted && cmpkey(a, b) > 0)
                p->sorted = 0;
            p->keys[b->key[0]]++;
        }
    }
    if (c < 0)
        p->headshort = shortest;
    else
        p->runshort[c] = shortest;
    p->lastc = c;
}

/*
 * The scan of indexdict: one pass over neighbouring entries fills the
 * buckets, the shortest keys, the ranks and the begins table, sees
 * whether the keys are in order, and counts each first byte's distinct
 * keys for the trie.  It runs in p_cnt parts of the entries from p_part
 * on p_threads threads, then joins them in order: a run of duplicates
 * that goes on from one part into the next is numbered on, the distinct
 * keys are added up, and the first-byte runs are replayed as one pass
 * meets them, a later run of a byte overriding an earlier one (keys out
 * of order may begin several).  1 when the keys are in order.
 */
static int scanentries(ST_DICT *p_dict, ST_KEYS *p_k, ST_SCANPART *p_part, int p_cnt, int p_threads)
{
    ST_ENTRY *e = p_dict->entries;
    int32_t n = p_dict->count;
    ST_SCANCREW w = {e, n, p_dict->begins, p_part};
    for (int i = 0; i < p_cnt; i++) {
        p_part[i].lo = 1 + (int32_t)((int64_t)(n - 1) * i / p_cnt);
        p_part[i].hi = 1 + (int32_t)((int64_t)(n - 1) * (i + 1) / p_cnt);
    }
    runparts(p_threads, p_cnt, scanpart, &w);

    int sorted = 1;
    p_k->keys[e[0].key[0]] = 1;
    e[0].duprank = 1;
    notebegin(p_dict->begins, &e[0]);
    int c = e[0].key[0];             /* the run going on at the part's start */
    int32_t shortest = e[0].keylen;  /* of its entries so far */
    for (int i = 0; i < p_cnt; i++) {
        const ST_SCANPART *p = &p_part[i];
        /* a run of duplicates going on into the part: its entries there
         * were numbered from 1 */
        int32_t add = e[p->lo - 1].duprank;
        for (int32_t j = p->lo; p->cont && j < p->hi && (j == p->lo || e[j].duprank != 1); j++)
            e[j].duprank += add;
        sorted &= p->sorted;
        for (int x = 0; x < 256; x++)
            p_k->keys[x] += p->keys[x];
        if (p->headshort < shortest)
            shortest = p->headshort;
        if (p->lastc < 0)
            continue;
        /* the run going on ends in the part, then come the ones it began,
         * the last of each byte standing, and the one it ends in goes on */
        p_dict->shortest[c] = shortest;
        for (int x = 0; x < 256; x++)
            if (p->runat[x] != 0) {
                p_dict->bucketstart[x] = p->runat[x];
                p_dict->shortest[x] = p->runshort[x];
            }
        c = p->lastc;
        shortest = p->runshort[c];
    }
    p_dict->shortest[c] = shortest;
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
    /* one part on one thread; without the memory for many, the one */
    int threads = n < CREW_INDEX_ENTRIES ? 1 : tablethreads();
    ST_SCANPART one;
    ST_SCANPART *parts = threads > 1 ? (ST_SCANPART *)calloc(INDEX_PARTS, sizeof *parts) : nullptr;
    int sorted;
    if (parts != nullptr) {
        sorted = scanentries(p_dict, &k, parts, INDEX_PARTS, threads);
        free(parts);
    } else {
        memset(&one, 0, sizeof one);
        sorted = scanentries(p_dict, &k, &one, 1, 1);
    }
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
    p_dict->strideall = 1;
    for (int c = 0; c < 0x80; c++) {
        int ascii = 0;
        for (int w = 0; w < 2; w++)
            ascii |= p_dict->begins[c * 4 + w] != 0;
        p_dict->stride[c] = (unsigned char)(p_dict->skip[c] != SKIP_PAIR ? STRIDE_ANY | STRIDE_ASCII
                                            : ascii ? 0 : STRIDE_ASCII);
        p_dict->strideall &= p_dict->stride[c] & STRIDE_ASCII;
    }

    /* the bytes of a text that may change: all but ASCII, and the ASCII
     * bytes whose buckets hold a key of ASCII bytes alone (any key there,
     * in buckets of keys out of order) */
    p_dict->asciistays = 1;
    for (int c = 0; c < 256; c++) {
        int mark = c >= 0x80;
        for (int32_t i = p_dict->bucketstart[c]; !mark && i < p_dict->bucketstart[c + 1]; i++) {
            const unsigned char *key = e[i].key;
            int j = 0;
            while (j < (int)e[i].keylen && key[j] < 0x80)
                j++;
            mark = j == (int)e[i].keylen;
        }
        p_dict->changes[c] = (unsigned char)mark;
        p_dict->asciistays &= c >= 0x80 || !mark;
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
