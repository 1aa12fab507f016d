/*
 * The trie over the distinct keys of a sorted dictionary: its layout, its
 * build (trie.cpp) and its walk (inline here, as every search takes it).
 * Only convert/ uses it.  The walk never reads the text past its NUL.
 */
#ifndef SORVIK_CONVERT_TRIE_H
#define SORVIK_CONVERT_TRIE_H

#include "dict/dict.h"

#include <stdint.h>
#include <string.h>

/*
 * A double-array trie.  A node in slot s has its child for byte c in slot
 * base + c, which belongs to it only when that slot's check is s.  A node
 * that holds a single key is a leaf; the rest of that key is compared
 * with the entry's own bytes.
 */
enum {
    TRIE_FINAL = 0x40000000, /* in base: a key ends at this node (its slot base + 0 holds it) */
    TRIE_WHOLE = 0x40000000, /* in ~ a leaf's base: its key ends at the leaf, no bytes are left to compare */
    TRIE_BASE = 0x3FFFFFFF,  /* in base: the first child slot */
    TRIE_PAIRS = 65536,      /* entries of the pair table: first byte * 256 + second byte */
};

struct ST_UNIT {
    int32_t base;  /* inner node: child slots and TRIE_FINAL; leaf: ~ (the key's last entry | TRIE_WHOLE) */
    int32_t check; /* slot of the parent node, -1 when the slot is free */
};

/* Where the walk stands after a text's first two bytes, when both led
 * through inner nodes at which no key ended: the node's slot and base. */
struct ST_PAIR {
    int32_t slot; /* -1: the walk starts at the root */
    int32_t base;
};

struct ST_TRIE {
    ST_UNIT *unit;  /* slot 0 is the root */
    int32_t size;   /* slots held; every base + 255 lies below it */
    ST_PAIR *pair;  /* TRIE_PAIRS of them */
};

/* The distinct keys of a sorted, ranked dictionary (indexdict): each is
 * a run of entries that ends where the next entry's rank is 1 or the
 * entries end, and is named by the run's last entry.  The key bytes are
 * read from the entries themselves: the build needs no list of keys. */
struct ST_KEYS {
    const ST_ENTRY *entries;
    int32_t start[257];     /* first entry whose key begins with a byte; [256]: the entries */
    int32_t keys[256];      /* distinct keys beginning with a byte */
    int32_t cnt;            /* distinct keys in all */
};

/*
 * buildtrie: the trie over the distinct keys p_k, which must be in key
 * order.  Null without memory, for 2^30 entries or more, and always in
 * the build that searches only by the binary searches; no message.
 */
ST_TRIE *buildtrie(const ST_KEYS *p_k);

/*
 * triewalk: the last entry of the run of the longest key that p_text
 * (NUL-terminated; a NUL inside it ends it as well) begins with, or -1;
 * *p_keylen is that key's length (0 with -1), known without reading the
 * entry, so the caller can step on while the entry is still being fetched.
 *
 * How it works: the walk follows the text's bytes from the root, one
 * slot per byte, and remembers the last entry of the deepest key that
 * ends on the way; it stops at a byte no key continues with or at a
 * leaf, where the one key left is compared with the text directly
 * unless the leaf says the key ends there (TRIE_WHOLE).  The
 * key found is the one the binary searches find.  The text's NUL is its
 * own end test: byte 0 leads only to a node's own "a key ends here"
 * slot, a leaf whose key is the one already remembered, and no key holds
 * a NUL, so neither the walk nor the comparison at a leaf reads past it.
 * The entry of a key that ends on the way is fetched ahead while the
 * walk goes on, as it is most often the answer.  Most walks take their
 * first two steps in one, from the pair table.
 */
inline int32_t triewalk(const ST_TRIE *p_t, const ST_ENTRY *p_e, const unsigned char *p_text, int *p_keylen)
{
    const ST_UNIT *u = p_t->unit;
    int32_t s = 0;
    int32_t b = u[0].base;
    int32_t last = -1;
    int lastlen = 0;
    int d = 0;
    /* the second byte is read only when the first is not the NUL */
    if (p_text[0] != 0) {
        const ST_PAIR *q = &p_t->pair[p_text[0] << 8 | p_text[1]];
        if (q->slot >= 0) {
            s = q->slot;
            b = q->base;
            d = 2;
        }
    }
    static_assert(TRIE_FINAL == TRIE_BASE + 1 && TRIE_FINAL > 0, "TRIE_FINAL is the one bit between the base and the sign");
    for (;;) {
        /* one test for the nodes that need more than a step: a leaf (its
         * sign bit) or a node where a key ends (the one bit above the base) */
        if ((uint32_t)b >= (uint32_t)TRIE_FINAL) {
            if (b < 0)
                break;
            b &= TRIE_BASE;
            last = ~u[b].base;
            lastlen = d;
            __builtin_prefetch(&p_e[last]);
        }
        int32_t c = b + p_text[d];
        if (u[c].check != s) {
            *p_keylen = lastlen;
            return last;
        }
        s = c;
        b = u[c].base;
        d++;
    }
    /* a leaf whose key ends at it is found without its entry, which is
     * only fetched for the caller; a leaf reached through byte 0 (d past
     * the key's end) is the key that last already names, and the
     * comparison is not even begun */
    int32_t leaf = ~b & TRIE_BASE;
    if (~b & TRIE_WHOLE) {
        __builtin_prefetch(&p_e[leaf]);
        *p_keylen = d;
        return leaf;
    }
    const ST_ENTRY *x = &p_e[leaf];
    int n = x->keylen;
    const unsigned char *k = x->key;
    while (d < n && p_text[d] == k[d])
        d++;
    if (d == n) {
        *p_keylen = n;
        return leaf;
    }
    *p_keylen = lastlen;
    return last;
}

#endif
