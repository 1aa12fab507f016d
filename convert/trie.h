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
 * that holds a single key is a leaf, unless (in a UTF-8 run's trie)
 * only a few bytes of the key are left: they are walked as nodes.  The
 * rest of a leaf's key is compared with the entry's own bytes.
 */
enum {
    TRIE_ENDS = 0x40000000,  /* a key ends at this node: in an inner node's base (its slot base + 0
                                holds the key), in ~ a leaf's base (no bytes are left to compare) */
    TRIE_BASE = 0x3FFFFFFF,  /* in base: the first child slot */
    TRIE_PAIRS = 65536,      /* entries of the pair table: first byte * 256 + second byte */
    TRIE_CHARS = 65536,      /* entries of the character table: the 16 bits a three-byte UTF-8 character holds */
};

struct ST_UNIT {
    int32_t base;  /* inner node: the first child slot | TRIE_ENDS; leaf: ~ (the key's last entry | TRIE_ENDS) */
    int32_t check; /* slot of the parent node, -1 when the slot is free */
};

/* Where the walk stands after a text's first bytes (two for the pair
 * table, three for the character table), when all of them led through
 * inner nodes at which no key ended: the node's slot and base. */
struct ST_PAIR {
    int32_t slot; /* or PAIR_ROOT, PAIR_NONE */
    int32_t base;
};

enum {
    PAIR_ROOT = -1, /* the walk starts at the root (from the pair table, for a character) */
    PAIR_NONE = -2, /* no key begins with the bytes, nor with a part of them */
};

struct ST_TRIE {
    ST_UNIT *unit;  /* slot 0 is the root */
    int32_t size;   /* slots held; every base + 255 lies below it */
    ST_PAIR *pair;  /* TRIE_PAIRS of them */
    ST_PAIR *chars; /* a UTF-8 run's: TRIE_CHARS of them, by charindex; else null */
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
 * order, for a UTF-8 run when p_utf8 is 1 (with the character table, and
 * short tails as nodes).  Null without memory, for 2^30 entries or more,
 * and always in the build that searches only by the binary searches; no
 * message.
 */
ST_TRIE *buildtrie(const ST_KEYS *p_k, int p_utf8);

/* charindex: the character table's entry for a text that begins with
 * the three bytes of a UTF-8 character of three (lead byte 0xE0-0xEF,
 * two bytes 0x80-0xBF after it), or -1 for any other text.  The bits
 * the three bytes hold say which they are, one entry each.  Bytes after
 * a NUL are not read. */
inline int charindex(const unsigned char *p_text)
{
    unsigned c0 = p_text[0];
    if ((c0 & 0xF0) != 0xE0 || (p_text[1] & 0xC0) != 0x80 || (p_text[2] & 0xC0) != 0x80)
        return -1;
    /* the bits of the three bytes overlap only in bits of the marks
     * 1110, 10 and 10, the same for every character */
    return (int)((c0 << 12 ^ (unsigned)p_text[1] << 6 ^ p_text[2]) & 0xFFFF);
}

/*
 * triewalk: the last entry of the run of the longest key that p_text
 * (NUL-terminated; a NUL inside it ends it as well) begins with, or -1;
 * *p_keylen is that key's length (0 with -1), known without reading the
 * entry, so the caller can step on while the entry is still being fetched.
 * p_utf8, the run's setting and a constant at each call, lets the walk
 * use the character table when the trie has one; the Shift_JIS walk
 * keeps no test for it.
 *
 * How it works: the walk follows the text's bytes from the root, one
 * slot per byte, and remembers the last entry of the deepest key that
 * ends on the way; it stops at a byte no key continues with or at a
 * leaf, where the one key left is compared with the text directly
 * unless the leaf says the key ends there (TRIE_ENDS).  The
 * key found is the one the binary searches find.  The text's NUL is its
 * own end test: byte 0 leads only to a node's own "a key ends here"
 * slot, a leaf whose key is the one already remembered, and no key holds
 * a NUL, so neither the walk nor the comparison at a leaf reads past it.
 * The entry of a key that ends on the way is fetched ahead while the
 * walk goes on, as it is most often the answer.  Most walks take their
 * first two steps in one, from the pair table, or in a UTF-8 run the
 * three steps of a three-byte character, from the character table; where
 * the table says that no key begins with those bytes, the walk ends
 * there.
 */
inline int32_t triewalk(const ST_TRIE *p_t, const ST_ENTRY *p_e, const unsigned char *p_text, int *p_keylen,
                        int p_utf8)
{
    const ST_UNIT *u = p_t->unit;
    int32_t s = 0;
    int32_t b = u[0].base;
    int32_t last = -1;
    int lastlen = 0;
    int d = 0;
    /* a UTF-8 run's walk takes a three-byte character in one step; the
     * pair table stands for the first two bytes of every other text, and
     * its second byte is read only when the first is not the NUL */
    const ST_PAIR *q = nullptr;
    int ci = p_utf8 && p_t->chars != nullptr ? charindex(p_text) : -1;
    if (ci >= 0 && p_t->chars[ci].slot != PAIR_ROOT) {
        q = &p_t->chars[ci];
        d = 3;
    } else if (p_text[0] != 0) {
        q = &p_t->pair[p_text[0] << 8 | p_text[1]];
        d = 2;
    }
    if (q != nullptr && q->slot >= 0) {
        s = q->slot;
        b = q->base;
    } else if (q != nullptr && q->slot == PAIR_NONE) {
        *p_keylen = 0;
        return -1;
    } else {
        d = 0;
    }
    static_assert(TRIE_ENDS == TRIE_BASE + 1 && TRIE_ENDS > 0, "TRIE_ENDS is the one bit between the base and the sign");
    for (;;) {
        /* one test for the nodes that need more than a step: a leaf (its
         * sign bit) or a node where a key ends (the one bit above the base) */
        if ((uint32_t)b >= (uint32_t)TRIE_ENDS) {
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
    if (~b & TRIE_ENDS) {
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
