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
#include <sys/mman.h>

#ifdef SORVIK_REFSEARCH

ST_TRIE *buildtrie(const ST_KEYS *p_k, int p_utf8)
{
    (void)p_k;
    (void)p_utf8;
    return nullptr;
}

#else

enum {
    MAPPED = 1 << 20,     /* blocks from this size on are mapped (resizemem) */
    MOVE_STEP = 1 << 15,  /* slots of a part moved before the pages they took go back */
    KEYS_STEP = 1 << 16,  /* bytes of a part's keys placed before the pages they took go back */
    TRIE_FIRST = 1024,    /* slots held at the start of a build */
    TRIE_TRIES = 16,      /* failed fittings after which a free slot is no longer tried first */
    TRIE_LIMIT = TRIE_BASE - 256, /* slots a trie may use */
    TRIE_TAIL = 3,        /* bytes of a key walked on below the node where it is the only one left, in
                             a UTF-8 run's trie: there a leaf would most often be one inside a
                             character, its last byte or two compared at the entry */
};

/*
 * The block p_old of p_oldn bytes resized to p_n bytes, its first bytes
 * kept, like realloc; p_n 0 releases it and gives null.  Large blocks are
 * mapped on their own, so that they go back to the system the moment
 * they are released: the heaps of the building threads would keep what
 * they free, and the parts' scratch would add up.  Null without memory,
 * p_old kept.
 */
static void *resizemem(void *p_old, size_t p_oldn, size_t p_n)
{
    int oldmap = p_old != nullptr && p_oldn >= MAPPED;
    int newmap = p_n >= MAPPED;
    void *m;
    if (p_n == 0) {
        if (oldmap)
            (void)munmap(p_old, p_oldn);
        else
            free(p_old);
        return nullptr;
    }
    if (!oldmap && !newmap)
        return realloc(p_old, p_n);
    /* the thread checker cannot follow pages that mremap moves: it would
     * see the old owner's writes where the block lands */
#if defined(MREMAP_MAYMOVE) && !defined(__SANITIZE_THREAD__)
    if (oldmap && newmap) {
        m = mremap(p_old, p_oldn, p_n, MREMAP_MAYMOVE);
        return m == MAP_FAILED ? nullptr : m;
    }
#endif
    if (newmap) {
        m = mmap(nullptr, p_n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED)
            return nullptr;
    } else if ((m = malloc(p_n)) == nullptr) {
        return nullptr;
    }
    if (p_old != nullptr)
        memcpy(m, p_old, p_oldn < p_n ? p_oldn : p_n);
    (void)resizemem(p_old, p_oldn, 0);
    return m;
}

/* A node still to be placed: its slot, its range of distinct keys (all
 * sharing their first depth bytes) and that depth. */
struct ST_PENDING {
    int32_t slot;
    int32_t lo;
    int32_t hi;
    int32_t depth;
};

/* The trie while it is built, with the list of free slots to try.  The
 * list runs through the free slots' own units: base is the next free
 * slot (-1 for none), check is LISTED - 1 - the previous one (-1 for
 * none), so that a listed slot's check is at most LISTED and any other
 * free slot's is -1. */
enum { LISTED = -2 };

struct ST_BUILD {
    ST_UNIT *unit;
    int32_t size;
    int32_t unitroom;       /* slots unit was given room for (resizemem) */
    unsigned char *tries;   /* failed fittings starting at a free slot, size bytes */
    int32_t head;           /* first free slot in the list, -1 for none */
    int32_t tail;
    int32_t used;           /* one past the highest slot taken */
    int32_t maxbase;
};

/* Takes slot p_i out of the list of free slots to try. */
static void unlistfree(ST_BUILD *p_b, int32_t p_i)
{
    ST_UNIT *u = p_b->unit;
    int32_t n = u[p_i].base;
    int32_t p = LISTED - 1 - u[p_i].check;
    if (p >= 0)
        u[p].base = n;
    else
        p_b->head = n;
    if (n >= 0)
        u[n].check = LISTED - 1 - p;
    else
        p_b->tail = p;
    u[p_i] = ST_UNIT{0, -1};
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
    ST_UNIT *u = (ST_UNIT *)resizemem(p_b->unit, (size_t)p_b->unitroom * sizeof *u, (size_t)size * sizeof *u);
    if (u == nullptr)
        return -1;
    p_b->unit = u;
    p_b->unitroom = (int32_t)size;
    unsigned char *t = (unsigned char *)resizemem(p_b->tries, (size_t)p_b->size, (size_t)size);
    if (t == nullptr)
        return -1;
    p_b->tries = t;
    for (int32_t i = p_b->size; i < (int32_t)size; i++) {
        u[i].base = -1;
        u[i].check = LISTED - 1 - p_b->tail;
        t[i] = 0;
        if (p_b->tail >= 0)
            u[p_b->tail].base = i;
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
        int32_t next = p_b->unit[f].base;
        if (++p_b->tries[f] >= TRIE_TRIES)
            unlistfree(p_b, f);
        f = next;
    }
}

/* Gives slot p_i to the node whose slot is p_parent. */
static void take(ST_BUILD *p_b, int32_t p_i, int32_t p_parent)
{
    if (p_b->unit[p_i].check <= LISTED)
        unlistfree(p_b, p_i);
    p_b->unit[p_i].check = p_parent;
    if (p_i >= p_b->used)
        p_b->used = p_i + 1;
}

/* Fills p_t's pair table from its units: the node two bytes down, where
 * both steps reach inner nodes and no key ends at the first; PAIR_NONE
 * where no key begins with the two bytes or the first alone. */
static void fillpairs(ST_TRIE *p_t)
{
    const ST_UNIT *u = p_t->unit;
    for (int i = 0; i < TRIE_PAIRS; i++)
        p_t->pair[i] = ST_PAIR{PAIR_ROOT, 0};
    int32_t b0 = u[0].base;
    if (b0 < 0)
        return;
    for (int c0 = 1; c0 < 256; c0++) {
        int32_t s1 = (b0 & TRIE_BASE) + c0;
        int32_t b1 = u[s1].base;
        if (u[s1].check != 0) {
            for (int c1 = 0; c1 < 256; c1++)
                p_t->pair[c0 << 8 | c1] = ST_PAIR{PAIR_NONE, 0};
            continue;
        }
        if (b1 < 0 || (b1 & TRIE_ENDS) != 0)
            continue;
        /* byte 0 leads nowhere: no key ends at the first byte */
        for (int c1 = 0; c1 < 256; c1++) {
            int32_t s2 = (b1 & TRIE_BASE) + c1;
            p_t->pair[c0 << 8 | c1] = u[s2].check == s1 ? ST_PAIR{s2, u[s2].base} : ST_PAIR{PAIR_NONE, 0};
        }
    }
}

/* Fills p_t's character table from its units: the node three bytes
 * down for each three-byte UTF-8 character, where all three steps reach
 * inner nodes and no key ends at the first two; PAIR_NONE where no key
 * begins with the character or a part of it. */
static void fillchars(ST_TRIE *p_t)
{
    const ST_UNIT *u = p_t->unit;
    ST_PAIR *ch = p_t->chars;
    for (int i = 0; i < TRIE_CHARS; i++)
        ch[i] = ST_PAIR{PAIR_ROOT, 0};
    int32_t b0 = u[0].base;
    if (b0 < 0)
        return;
    for (int c0 = 0xE0; c0 <= 0xEF; c0++) {
        int32_t s1 = (b0 & TRIE_BASE) + c0;
        int32_t b1 = u[s1].base;
        int none1 = u[s1].check != 0;
        if (!none1 && (b1 < 0 || (b1 & TRIE_ENDS) != 0))
            continue;
        for (int c1 = 0x80; c1 <= 0xBF; c1++) {
            /* the second byte's slot is only read under an inner node */
            int32_t s2 = none1 ? 0 : (b1 & TRIE_BASE) + c1;
            int32_t b2 = none1 ? 0 : u[s2].base;
            int none2 = none1 || u[s2].check != s1;
            if (!none2 && (b2 < 0 || (b2 & TRIE_ENDS) != 0))
                continue;
            for (int c2 = 0x80; c2 <= 0xBF; c2++) {
                unsigned char t[3] = {(unsigned char)c0, (unsigned char)c1, (unsigned char)c2};
                int32_t s3 = (b2 & TRIE_BASE) + c2;
                ch[charindex(t)] = !none2 && u[s3].check == s2 ? ST_PAIR{s3, u[s3].base} : ST_PAIR{PAIR_NONE, 0};
            }
        }
    }
}

/*
 * One first byte's part of the trie: the keys beginning with it, built in
 * slots of its own (slot 0 the node under the root, its descendants from
 * slot 1 on) and then moved to slot at and on of the whole trie.
 */
struct ST_PART {
    int32_t lo;           /* its entries, lo .. hi - 1 */
    int32_t hi;
    int32_t nk;           /* its distinct keys */
    int32_t depth;        /* bytes its keys share: 1, or 2 for a part of a split one */
    int split;            /* 1: its keys are split by their second byte into parts of their own */
    int head;             /* in a split one: the first byte; its slot 0 is the head's slot home */
    int32_t home;
    unsigned char *kb;    /* its keys' bytes in key order, each followed by a NUL */
    size_t stride;        /* bytes each key takes in kb when they all take as many, else 0 */
    ST_UNIT *unit;        /* its slots; null for a part of one key */
    int32_t size;         /* slots it takes */
    int32_t unitroom;     /* slots unit has room for (resizemem) */
    int32_t at;           /* its first slot in the whole trie */
    int failed;           /* 1 when memory ran out */
};

enum {
    PART_SHARE = 8,      /* a first byte holding more than 1/PART_SHARE of the keys is split by its second */
};

/* The build's work list, shared by its threads; every part is built and
 * moved the same whichever thread takes it. */
struct ST_PARTS {
    const ST_KEYS *keys;
    ST_PART part[256];    /* by first byte; a split one holds only its node and its children's slots */
    ST_PART *sub;         /* the parts of the split ones, in key order */
    int subcnt;
    int *order;           /* the parts to build, most keys first: i < 256 a first byte's, else sub[i - 256] */
    int cnt;
    int stage;            /* 1: build the parts, 2: move them into unit */
    size_t tail;          /* bytes of a lone key walked on as nodes: TRIE_TAIL in a UTF-8 run's trie, else 0 */
    ST_UNIT *unit;        /* the whole trie, in stage 2 */
};

/*
 * Places the nodes of part p_p (the keys of its range, all sharing their
 * first byte) in p_b, depth first from its slot 0.  0, or -1 without
 * memory.  The keys are read from p_p->kb, laid out in key order: the
 * nodes visit each key once per level, and the entries' texts lie in
 * file order.  The leaves come in key order, so the entry each names is
 * found by stepping on through the part's runs.  The ranges are taken
 * in key order, so the pages of the keys before the range just taken go
 * back while the part is placed; p_kbn is the bytes of kb.  A key
 * alone in its range with 1 to p_tail bytes left goes on as nodes.
 */
static int placepart(ST_BUILD *p_b, const ST_PART *p_p, const ST_ENTRY *p_e, size_t p_kbn, size_t p_tail)
{
    size_t depth = 0;
    size_t room = 256;
    ST_PENDING *stack = (ST_PENDING *)malloc(room * sizeof *stack);
    int32_t nk = p_p->nk;
    int32_t run = p_p->lo; /* first entry of the next leaf's run */
    /* where each key starts in kb, unless they all take stride bytes */
    uint32_t *ko = nullptr;
    size_t stride = p_p->stride;
    unsigned char lab[256];
    int32_t sub[257];
    size_t gone = 0; /* bytes of kb given back */
    int r = -1;
    if (stride == 0 && (ko = (uint32_t *)resizemem(nullptr, 0, (size_t)nk * sizeof *ko)) == nullptr)
        goto done;
    if (stack == nullptr)
        goto done;
    for (int32_t i = 0, at = 0; ko != nullptr && i < nk; i++) {
        ko[i] = (uint32_t)at;
        at += (int32_t)strlen((const char *)p_p->kb + at) + 1;
    }
    stack[depth++] = ST_PENDING{0, 0, nk, p_p->depth};

    /* depth first: a node's children are placed soon after it, mostly in
     * nearby slots, so that one search touches few cache lines */
    while (depth > 0) {
        ST_PENDING n = stack[--depth];
        /* the ranges come in key order, and none left holds a key before n's */
        size_t first = stride != 0 ? (size_t)n.lo * stride : ko[n.lo];
        if (p_kbn >= MAPPED && first >= gone + KEYS_STEP) {
            releasepages(p_p->kb + gone, first - gone);
            gone = first / KEYS_STEP * KEYS_STEP;
        }
        /* a key alone in its range becomes a leaf, unless a few bytes
         * are left of it: those are walked on as inner nodes of one child
         * each, nearer than the entry and key a leaf's comparison fetches */
        size_t tail = 0;
        if (n.hi - n.lo == 1 && p_tail > 0)
            tail = (stride != 0 ? stride - 1 : strlen((const char *)p_p->kb + first)) - (size_t)n.depth;
        if (n.hi - n.lo == 1 && (tail == 0 || tail > p_tail)) {
            while (run + 1 < p_p->hi && p_e[run + 1].duprank != 1)
                run++;
            /* a key that ends at its leaf says so: the walk then needs
             * no comparison, and not the entry either */
            int whole = p_e[run].keylen == (uint32_t)n.depth;
            p_b->unit[n.slot].base = ~(run++ | (whole ? TRIE_ENDS : 0));
            continue;
        }
        /* the keys of the range, grouped by their byte at this depth; a
         * key that ends here sorts first and has its NUL there */
        int m = 0;
        for (int32_t i = n.lo; i < n.hi; i++) {
            size_t at = stride != 0 ? (size_t)i * stride : ko[i];
            unsigned char c = p_p->kb[at + (size_t)n.depth];
            if (m == 0 || lab[m - 1] != c) {
                lab[m] = c;
                sub[m++] = i;
            }
        }
        sub[m] = n.hi;
        int32_t base = findbase(p_b, lab, m);
        if (base < 0)
            goto done;
        if (base > p_b->maxbase)
            p_b->maxbase = base;
        p_b->unit[n.slot].base = base | (lab[0] == 0 ? TRIE_ENDS : 0);
        for (int i = 0; i < m; i++)
            take(p_b, base + lab[i], n.slot);
        if (depth + (size_t)m > room) {
            room = (depth + (size_t)m) * 2;
            ST_PENDING *s = (ST_PENDING *)realloc(stack, room * sizeof *stack);
            if (s == nullptr)
                goto done;
            stack = s;
        }
        /* pushed last to first, so the children are placed in key order */
        for (int i = m - 1; i >= 0; i--)
            stack[depth++] = ST_PENDING{base + lab[i], sub[i], sub[i + 1], n.depth + 1};
    }
    r = 0;
done:
    free(stack);
    (void)resizemem(ko, (size_t)nk * sizeof *ko, 0);
    return r;
}

/* Builds part p_p: copies its keys out in key order, then places its
 * nodes.  Sets failed when memory runs out. */
static void buildpart(const ST_KEYS *p_k, ST_PART *p_p, size_t p_tail)
{
    const ST_ENTRY *e = p_k->entries;
    size_t bytes = 0;
    int alike = 1;
    /* each key once: the first entry of each run */
    for (int32_t i = p_p->lo; i < p_p->hi; i++) {
        if (e[i].duprank != 1)
            continue;
        bytes += (size_t)e[i].keylen + 1;
        alike &= e[i].keylen == e[p_p->lo].keylen;
    }
    p_p->stride = alike ? (size_t)e[p_p->lo].keylen + 1 : 0;
    p_p->kb = (unsigned char *)resizemem(nullptr, 0, bytes);
    if (p_p->kb == nullptr) {
        p_p->failed = 1;
        return;
    }
    unsigned char *o = p_p->kb;
    for (int32_t i = p_p->lo; i < p_p->hi; i++) {
        if (e[i].duprank != 1)
            continue;
        memcpy(o, e[i].key, (size_t)e[i].keylen + 1);
        o += e[i].keylen + 1;
    }
    ST_BUILD b;
    memset(&b, 0, sizeof b);
    b.head = b.tail = -1;
    if (grow(&b, TRIE_FIRST) < 0 || (take(&b, 0, -1), placepart(&b, p_p, e, bytes, p_tail)) < 0)
        p_p->failed = 1;
    (void)resizemem(b.tries, (size_t)b.size, 0);
    p_p->kb = (unsigned char *)resizemem(p_p->kb, bytes, 0);
    p_p->size = b.maxbase + 256 > b.used ? b.maxbase + 256 : b.used;
    /* the slots past its size were only ever free: they go back now,
     * not when the part has been moved */
    if (b.unit != nullptr && p_p->size < b.unitroom) {
        ST_UNIT *u = (ST_UNIT *)resizemem(b.unit, (size_t)b.unitroom * sizeof *u, (size_t)p_p->size * sizeof *u);
        if (u != nullptr) {
            b.unit = u;
            b.unitroom = p_p->size;
        }
    }
    p_p->unit = b.unit;
    p_p->unitroom = b.unitroom;
}

/*
 * Builds the head of split part p_p: its node in slot 0 and its
 * children's slots, a leaf for a second byte with one key, else the
 * slot 0 of that byte's part in p_sub (p_subcnt of them so far, the
 * count given back).  Sets failed when memory runs out.
 */
static int buildhead(const ST_KEYS *p_k, ST_PART *p_p, ST_PART *p_sub, int p_subcnt, int p_c)
{
    const ST_ENTRY *e = p_k->entries;
    unsigned char lab[256];
    int32_t from[257];
    int m = 0;
    /* each second byte's entries: a range found by binary search; a key
     * of one byte has its NUL there and comes first */
    for (int32_t lo = p_p->lo; lo < p_p->hi;) {
        unsigned char c = e[lo].key[1];
        int32_t a = lo, z = p_p->hi;
        while (a < z) {
            int32_t h = a + (z - a) / 2;
            if (e[h].key[1] <= c)
                a = h + 1;
            else
                z = h;
        }
        lab[m] = c;
        from[m++] = lo;
        lo = a;
    }
    from[m] = p_p->hi;
    ST_BUILD b;
    memset(&b, 0, sizeof b);
    b.head = b.tail = -1;
    int32_t base = -1;
    if (grow(&b, TRIE_FIRST) == 0) {
        take(&b, 0, -1);
        base = findbase(&b, lab, m);
    }
    if (base < 0) {
        p_p->failed = 1;
    } else {
        b.unit[0].base = base | (lab[0] == 0 ? TRIE_ENDS : 0);
        for (int i = 0; i < m; i++) {
            int32_t nk = 0;
            for (int32_t j = from[i]; j < from[i + 1]; j++)
                nk += e[j].duprank == 1;
            take(&b, base + lab[i], 0);
            if (nk == 1) {
                /* a leaf naming its key's last entry */
                b.unit[base + lab[i]].base = ~(from[i + 1] - 1);
                continue;
            }
            ST_PART *q = &p_sub[p_subcnt++];
            memset(q, 0, sizeof *q);
            q->lo = from[i];
            q->hi = from[i + 1];
            q->nk = nk;
            q->depth = 2;
            q->head = p_c;
            q->home = base + lab[i];
        }
    }
    (void)resizemem(b.tries, (size_t)b.size, 0);
    p_p->size = base + 256 > b.used ? base + 256 : b.used;
    p_p->unit = b.unit;
    p_p->unitroom = b.unitroom;
    return p_subcnt;
}

/* Moves part p_p into p_u at its slot at: its slot 0 becomes slot
 * p_home, whose base is set here unless p_sethome is 0 (the head of a
 * split part has set it).  A mapped part's pages go back as its slots
 * are moved, so that moving adds no memory of its own. */
static void movepart(ST_UNIT *p_u, const ST_PART *p_p, int32_t p_home, int p_sethome)
{
    ST_UNIT *l = p_p->unit;
    int32_t at = p_p->at;
    int mapped = (size_t)p_p->unitroom * sizeof *l >= MAPPED;
    if (p_sethome)
        p_u[p_home].base = ((l[0].base & TRIE_BASE) + at) | (l[0].base & TRIE_ENDS);
    p_u[at] = ST_UNIT{0, -1};
    for (int32_t s = 1; s < p_p->size; s++) {
        if (mapped && s % MOVE_STEP == 0)
            releasepages(l + s - MOVE_STEP, MOVE_STEP * sizeof *l);
        ST_UNIT x = l[s];
        if (x.check < 0) {
            p_u[at + s] = ST_UNIT{0, -1};
            continue;
        }
        if (x.base >= 0)
            x.base = ((x.base & TRIE_BASE) + at) | (x.base & TRIE_ENDS);
        x.check = x.check == 0 ? p_home : x.check + at;
        p_u[at + s] = x;
    }
}

static void freepart(ST_PART *p_p)
{
    p_p->unit = (ST_UNIT *)resizemem(p_p->unit, (size_t)p_p->unitroom * sizeof *p_p->unit, 0);
}

/* The part at place p_i of the order, for the stages below. */
static ST_PART *partat(ST_PARTS *p_w, int p_i)
{
    int c = p_w->order[p_i];
    return c < 256 ? &p_w->part[c] : &p_w->sub[c - 256];
}

/* Stage 1: builds the part at place p_i of the order. */
static void buildstage(void *p_arg, int p_i)
{
    ST_PARTS *w = (ST_PARTS *)p_arg;
    ST_PART *p = partat(w, p_i);
    if (!p->split)
        buildpart(w->keys, p, w->tail);
}

/* Stage 2: moves the part at place p_i into the trie; its own slots go
 * as soon as they are moved, so the parts and the trie are never all
 * held at once. */
static void movestage(void *p_arg, int p_i)
{
    ST_PARTS *w = (ST_PARTS *)p_arg;
    int c = w->order[p_i];
    ST_PART *p = partat(w, p_i);
    if (c < 256)
        movepart(w->unit, p, 1 + c, 1);
    else
        movepart(w->unit, p, w->part[p->head].at + p->home, 0);
    freepart(p);
}

/* Runs one stage over all parts on p_threads threads. */
static void runstage(ST_PARTS *p_w, int p_stage, int p_threads)
{
    p_w->stage = p_stage;
    runparts(p_threads, p_w->cnt, p_stage == 1 ? buildstage : movestage, p_w);
}

/*
 * Builds the trie over the distinct keys p_k (in key order), for a
 * UTF-8 run when p_utf8 is 1.  Null without memory.
 *
 * How it works: every node stands for a range of the sorted keys that
 * share their first depth bytes.  A range of one key becomes a leaf that
 * names the key's last entry, unless in a UTF-8 run's trie 1 to
 * TRIE_TAIL of its bytes are left: those go on as nodes of one child
 * each.  Otherwise the range splits by the keys'
 * byte at that depth (a key ending there sorts first and takes byte 0),
 * and the node gets a base such that base + byte is a free slot for each
 * of those bytes; the children are then placed the same way, depth
 * first, so that one word's nodes tend to lie in nearby slots.  A base
 * is searched along the list of free slots, each a candidate for the
 * first byte.
 *
 * The root's base is 1, so its child for byte c is slot 1 + c.  The keys
 * beginning with each byte are a part built in slots of its own, on as
 * many threads as there are, and the parts are laid one after another
 * from slot 257 on in byte order: the trie is the same whatever the
 * number of threads.  A first byte holding a large share of the keys
 * is split once more: its part (the head) holds only its node and the
 * slots of its children, and the keys of each second byte are a part
 * of their own, laid out after the head.
 */
ST_TRIE *buildtrie(const ST_KEYS *p_k, int p_utf8)
{
    int32_t cnt = p_k->cnt;
    /* a leaf's entry number shares its word with TRIE_ENDS */
    if (p_k->start[256] > TRIE_ENDS)
        return nullptr;
    ST_PARTS *w = (ST_PARTS *)calloc(1, sizeof *w);
    ST_TRIE *t = nullptr;
    ST_UNIT *u = nullptr;
    int64_t size = 257;
    int failed = 0;
    if (w == nullptr)
        return nullptr;
    w->keys = p_k;
    w->tail = p_utf8 ? TRIE_TAIL : 0;

    /* each first byte's keys */
    int splits = 0;
    for (int c = 0; c < 256; c++) {
        ST_PART *p = &w->part[c];
        p->lo = p_k->start[c];
        p->hi = p_k->start[c + 1];
        p->nk = p_k->keys[c];
        p->depth = 1;
        /* a first byte with a large share of the keys would keep one
         * thread busy long after the others are done */
        p->split = p->nk > 1 && p->nk > cnt / PART_SHARE;
        splits += p->split;
    }
    /* at most 256 parts for each split one */
    w->sub = splits > 0 ? (ST_PART *)malloc((size_t)splits * 256 * sizeof *w->sub) : nullptr;
    w->order = (int *)malloc((256 + (size_t)splits * 256) * sizeof *w->order);
    if ((splits > 0 && w->sub == nullptr) || w->order == nullptr) {
        free(w->sub);
        free(w->order);
        free(w);
        return nullptr;
    }
    for (int c = 0; c < 256; c++) {
        ST_PART *p = &w->part[c];
        if (p->split) {
            w->subcnt = buildhead(p_k, p, w->sub, w->subcnt, c);
            failed |= p->failed;
        }
        if (p->nk > 1)
            w->order[w->cnt++] = c;
    }
    for (int i = 0; i < w->subcnt; i++)
        w->order[w->cnt++] = 256 + i;
    /* the parts with most keys first, so that the threads end together;
     * the heads of split ones count as small */
    for (int i = 1; i < w->cnt; i++)
        for (int j = i; j > 0; j--) {
            const ST_PART *x = w->order[j - 1] < 256 ? &w->part[w->order[j - 1]] : &w->sub[w->order[j - 1] - 256];
            const ST_PART *y = w->order[j] < 256 ? &w->part[w->order[j]] : &w->sub[w->order[j] - 256];
            if ((x->split ? 0 : x->nk) >= (y->split ? 0 : y->nk))
                break;
            int h = w->order[j];
            w->order[j] = w->order[j - 1];
            w->order[j - 1] = h;
        }
    int threads = cnt < CREW_TRIE_KEYS ? 1 : tablethreads();
    if (!failed)
        runstage(w, 1, threads);

    /* the parts one after another in key order, a split one's parts
     * right after its head */
    for (int c = 0, i = 0; c < 256; c++) {
        ST_PART *p = &w->part[c];
        failed |= p->failed;
        if (p->unit != nullptr) {
            p->at = (int32_t)size;
            size += p->size;
        }
        for (; i < w->subcnt && w->sub[i].head == c; i++) {
            ST_PART *q = &w->sub[i];
            failed |= q->failed;
            if (failed)
                continue;
            q->at = (int32_t)size;
            size += q->size;
            /* the head's slot for it takes its node's base, as the head
             * will be moved */
            const ST_UNIT *l = q->unit;
            p->unit[q->home].base = ((l[0].base & TRIE_BASE) + q->at - p->at) | (l[0].base & TRIE_ENDS);
        }
    }
    /* the pair table, the character table and the units in one block
     * of huge pages */
    size_t pairbytes = TRIE_PAIRS * sizeof(ST_PAIR);
    size_t charbytes = p_utf8 ? TRIE_CHARS * sizeof(ST_PAIR) : 0;
    size_t bytes = pairbytes + charbytes + (size_t)size * sizeof *u;
    unsigned char *block = nullptr;
    if (!failed && size <= TRIE_LIMIT) {
        t = (ST_TRIE *)malloc(sizeof *t);
        block = (unsigned char *)hugeblock(bytes);
    }
    if (t != nullptr && block != nullptr) {
        u = (ST_UNIT *)(void *)(block + pairbytes + charbytes);
        u[0] = ST_UNIT{1, -1};
        for (int c = 0; c < 256; c++) {
            const ST_PART *p = &w->part[c];
            if (p->nk == 1)
                u[1 + c] = ST_UNIT{~((p->hi - 1) | (p_k->entries[p->hi - 1].keylen == 1 ? TRIE_ENDS : 0)), 0};
            else if (p->nk > 1)
                u[1 + c].check = 0; /* its base comes with the part */
            else
                u[1 + c] = ST_UNIT{0, -1};
        }
        w->unit = u;
        runstage(w, 2, threads);
        t->unit = u;
        t->size = (int32_t)size;
        t->pair = (ST_PAIR *)(void *)block;
        t->chars = p_utf8 ? (ST_PAIR *)(void *)(block + pairbytes) : nullptr;
        fillpairs(t);
        if (p_utf8)
            fillchars(t);
    } else {
        free(t);
        if (block != nullptr)
            freehuge(block, bytes);
        t = nullptr;
    }
    for (int c = 0; c < 256; c++)
        freepart(&w->part[c]);
    for (int i = 0; i < w->subcnt; i++)
        freepart(&w->sub[i]);
    free(w->sub);
    free(w->order);
    free(w);
    return t;
}

#endif
