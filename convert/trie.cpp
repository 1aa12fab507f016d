/*
 * Builds the double-array trie over a sorted dictionary's distinct keys.
 * The build's scratch (free-slot list, fitting counts) is released when
 * it ends; the units stay for the life of the process.  The build that
 * searches only by the binary searches has no trie at all.
 */
#include "convert/trie.h"
#include "common/common.h"

#include <stdlib.h>
#include <string.h>

#ifdef SORVIK_REFSEARCH

ST_TRIE *buildtrie(const ST_KEYS *p_k)
{
    (void)p_k;
    return nullptr;
}

#else

enum {
    TRIE_FIRST = 1024,    /* slots held at the start of a build */
    TRIE_TRIES = 16,      /* failed fittings after which a free slot is no longer tried first */
    TRIE_LIMIT = TRIE_BASE - 256, /* slots a trie may use */
};

/* A node still to be placed: its slot, its range of distinct keys (all
 * sharing their first depth bytes) and that depth. */
struct ST_PENDING {
    int32_t slot;
    int32_t lo;
    int32_t hi;
    int32_t depth;
};

/* The trie while it is built, with the list of free slots to try. */
struct ST_BUILD {
    ST_UNIT *unit;
    int32_t size;
    int32_t *next;          /* free list, in slot order */
    int32_t *prev;
    unsigned char *tries;   /* failed fittings starting at a free slot */
    int32_t head;           /* first free slot in the list, -1 for none */
    int32_t tail;
    int32_t used;           /* one past the highest slot taken */
    int32_t maxbase;
};

/* Takes slot p_i out of the list of free slots to try. */
static void unlistfree(ST_BUILD *p_b, int32_t p_i)
{
    int32_t n = p_b->next[p_i];
    int32_t p = p_b->prev[p_i];
    if (p >= 0)
        p_b->next[p] = n;
    else
        p_b->head = n;
    if (n >= 0)
        p_b->prev[n] = p;
    else
        p_b->tail = p;
    p_b->next[p_i] = p_b->prev[p_i] = -1;
}

/* At least p_need slots, the new ones free.  0, or -1 without memory. */
static int grow(ST_BUILD *p_b, int64_t p_need)
{
    if (p_need <= p_b->size)
        return 0;
    int64_t size = (int64_t)p_b->size * 2;
    if (size < p_need)
        size = p_need;
    if (size > TRIE_LIMIT)
        size = TRIE_LIMIT;
    if (size < p_need)
        return -1;
    ST_UNIT *u = (ST_UNIT *)realloc(p_b->unit, (size_t)size * sizeof *u);
    if (u == nullptr)
        return -1;
    p_b->unit = u;
    int32_t *n = (int32_t *)realloc(p_b->next, (size_t)size * sizeof *n);
    if (n == nullptr)
        return -1;
    p_b->next = n;
    int32_t *p = (int32_t *)realloc(p_b->prev, (size_t)size * sizeof *p);
    if (p == nullptr)
        return -1;
    p_b->prev = p;
    unsigned char *t = (unsigned char *)realloc(p_b->tries, (size_t)size);
    if (t == nullptr)
        return -1;
    p_b->tries = t;
    for (int32_t i = p_b->size; i < (int32_t)size; i++) {
        u[i].base = 0;
        u[i].check = -1;
        t[i] = 0;
        n[i] = -1;
        p[i] = p_b->tail;
        if (p_b->tail >= 0)
            n[p_b->tail] = i;
        else
            p_b->head = i;
        p_b->tail = i;
    }
    p_b->size = (int32_t)size;
    return 0;
}

/*
 * A base for the p_cnt ascending child bytes p_lab: every base + p_lab[i]
 * free and the base at least 1.  The search walks the free slots in
 * order, each one a candidate for the first child; a slot that fails
 * TRIE_TRIES times is no longer tried first, which keeps the walk short
 * once the low slots are crowded.  -1 without memory.
 */
static int32_t findbase(ST_BUILD *p_b, const unsigned char *p_lab, int p_cnt)
{
    int32_t f = p_b->head;
    for (;;) {
        if (f < 0) {
            int32_t old = p_b->size;
            if (grow(p_b, (int64_t)old + 1) < 0)
                return -1;
            f = old;
        }
        int64_t base = (int64_t)f - p_lab[0];
        if (base >= 1) {
            if (grow(p_b, base + 256) < 0)
                return -1;
            int i = 1;
            while (i < p_cnt && p_b->unit[base + p_lab[i]].check < 0)
                i++;
            if (i == p_cnt)
                return (int32_t)base;
        }
        int32_t next = p_b->next[f];
        if (++p_b->tries[f] >= TRIE_TRIES)
            unlistfree(p_b, f);
        f = next;
    }
}

/* Gives slot p_i to the node whose slot is p_parent. */
static void take(ST_BUILD *p_b, int32_t p_i, int32_t p_parent)
{
    if (p_b->next[p_i] >= 0 || p_b->prev[p_i] >= 0 || p_b->head == p_i)
        unlistfree(p_b, p_i);
    p_b->unit[p_i].check = p_parent;
    if (p_i >= p_b->used)
        p_b->used = p_i + 1;
}

/* Fills p_t's pair table from its units: the node two bytes down, where
 * both steps reach inner nodes and no key ends at the first. */
static void fillpairs(ST_TRIE *p_t)
{
    const ST_UNIT *u = p_t->unit;
    for (int i = 0; i < TRIE_PAIRS; i++)
        p_t->pair[i] = ST_PAIR{-1, 0};
    int32_t b0 = u[0].base;
    if (b0 < 0)
        return;
    for (int c0 = 1; c0 < 256; c0++) {
        int32_t s1 = (b0 & TRIE_BASE) + c0;
        int32_t b1 = u[s1].base;
        if (u[s1].check != 0 || b1 < 0 || (b1 & TRIE_FINAL) != 0)
            continue;
        for (int c1 = 1; c1 < 256; c1++) {
            int32_t s2 = (b1 & TRIE_BASE) + c1;
            if (u[s2].check == s1 && u[s2].base >= 0)
                p_t->pair[c0 << 8 | c1] = ST_PAIR{s2, u[s2].base};
        }
    }
}

/*
 * Builds the trie over the distinct keys p_k (in key order).  Null
 * without memory.
 *
 * How it works: every node stands for a range of the sorted keys that
 * share their first depth bytes.  A range of one key becomes a leaf that
 * names the key's last entry.  Otherwise the range splits by the keys'
 * byte at that depth (a key ending there sorts first and takes byte 0),
 * and the node gets a base such that base + byte is a free slot for each
 * of those bytes; the children are then placed the same way, depth
 * first, so that one word's nodes tend to lie in nearby slots.  A base
 * is searched along the list of free slots, each a candidate for the
 * first byte.
 */
ST_TRIE *buildtrie(const ST_KEYS *p_k)
{
    const int32_t *uk = p_k->last;
    const ST_ENTRY *e = p_k->entries;
    int32_t cnt = p_k->cnt;
    ST_BUILD b;
    memset(&b, 0, sizeof b);
    b.head = b.tail = -1;
    ST_PENDING *stack = nullptr;
    size_t depth = 0;
    size_t room = 0;
    ST_TRIE *t = nullptr;
    unsigned char lab[256];
    int32_t sub[257];

    if (grow(&b, TRIE_FIRST) < 0)
        goto fail;
    take(&b, 0, -1);
    room = 256;
    stack = (ST_PENDING *)malloc(room * sizeof *stack);
    if (stack == nullptr)
        goto fail;
    stack[depth++] = ST_PENDING{0, 0, cnt, 0};

    /* depth first: a node's children are placed soon after it, mostly in
     * nearby slots, so that one search touches few cache lines */
    while (depth > 0) {
        ST_PENDING n = stack[--depth];
        if (n.hi - n.lo == 1) {
            b.unit[n.slot].base = ~uk[n.lo];
            continue;
        }
        /* the keys of the range, grouped by their byte at this depth; a
         * key that ends here sorts first and gets the byte 0 */
        int m = 0;
        for (int32_t i = n.lo; i < n.hi; i++) {
            const ST_ENTRY *x = &e[uk[i]];
            unsigned char c = x->keylen == n.depth ? 0 : x->key[n.depth];
            if (m == 0 || lab[m - 1] != c) {
                lab[m] = c;
                sub[m++] = i;
            }
        }
        sub[m] = n.hi;
        int32_t base = findbase(&b, lab, m);
        if (base < 0)
            goto fail;
        if (base > b.maxbase)
            b.maxbase = base;
        b.unit[n.slot].base = base | (lab[0] == 0 ? TRIE_FINAL : 0);
        for (int i = 0; i < m; i++)
            take(&b, base + lab[i], n.slot);
        if (depth + (size_t)m > room) {
            room = (depth + (size_t)m) * 2;
            ST_PENDING *s = (ST_PENDING *)realloc(stack, room * sizeof *stack);
            if (s == nullptr)
                goto fail;
            stack = s;
        }
        /* pushed last to first, so the children are placed in key order */
        for (int i = m - 1; i >= 0; i--)
            stack[depth++] = ST_PENDING{base + lab[i], sub[i], sub[i + 1], n.depth + 1};
    }

    /* the pair table comes in the same block, just past the header */
    t = (ST_TRIE *)malloc(sizeof *t + TRIE_PAIRS * sizeof(ST_PAIR));
    if (t == nullptr)
        goto fail;
    t->pair = (ST_PAIR *)(t + 1);
    {
        int32_t size = b.maxbase + 256 > b.used ? b.maxbase + 256 : b.used;
        free(b.next);
        free(b.prev);
        free(b.tries);
        b.next = b.prev = nullptr;
        b.tries = nullptr;
        /* every search walks the units at random: they go to a fresh
         * area on huge pages when one can be had, else stay where they
         * are, trimmed */
        size_t bytes = (size_t)size * sizeof(ST_UNIT);
        ST_UNIT *u = (ST_UNIT *)malloc(bytes);
        if (u != nullptr) {
            askhugepages(u, bytes);
            memcpy(u, b.unit, bytes);
            free(b.unit);
        } else {
            u = (ST_UNIT *)realloc(b.unit, bytes);
        }
        t->unit = u != nullptr ? u : b.unit;
        t->size = size;
    }
    free(stack);
    fillpairs(t);
    return t;

fail:
    free(b.unit);
    free(b.next);
    free(b.prev);
    free(b.tries);
    free(stack);
    return nullptr;
}

#endif
