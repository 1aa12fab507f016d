/*
 * The dictionary store: the records, the file reader, the sort and the
 * merge.  Dictionaries live until the process ends; nothing is freed.
 */
#ifndef SORVIK_DICT_H
#define SORVIK_DICT_H

#include <stddef.h>
#include <stdint.h>

struct ST_DICT;
struct ST_TRIE;

/* One substitution rule, 16 bytes.  key, the replacement and the
 * annotation sit back to back in one text block, each followed by a
 * NUL and holding none, so that only the key's place is held.  A key
 * and an annotation lie within one read of the file, at most 1023
 * bytes; entries made in memory keep to the widths below. */
enum {
    ENTRY_KEYMAX = (1 << 11) - 1,  /* longest key an entry holds */
    ENTRY_REPLMAX = (1 << 20) - 1, /* longest replacement */
};

struct ST_ENTRY {
    unsigned char *key;   /* the text looked for; never holds a NUL */
    int32_t duprank;      /* 1, 2, 3 ... within a run of identical keys (indexdict) */
    uint32_t keylen : 11; /* bytes in key, at least 1 */
    uint32_t repllen : 20; /* bytes in the replacement (entryrepl), may be 0 */
    uint32_t annot : 1;   /* 1: the line had a second tab (entryannot) */
};

/* Every dictionary made, by its number (ST_DICT no); 0 stands for none. */
extern ST_DICT **g_dicts;

/* entryrepl: the text written in place of p_e's key, right after it. */
static inline unsigned char *entryrepl(const ST_ENTRY *p_e)
{
    return p_e->key + p_e->keylen + 1;
}

/* entryannot: the third field of p_e's line, right after the
 * replacement, or null without a second tab. */
static inline unsigned char *entryannot(const ST_ENTRY *p_e)
{
    return p_e->annot ? p_e->key + p_e->keylen + p_e->repllen + 2 : nullptr;
}

/* entryannotlen: bytes in the annotation, -1 without a second tab. */
int entryannotlen(const ST_ENTRY *p_e);

/* entrydict: the dictionary whose load created p_e, the one whose texts
 * hold its key (notetext), or null for none. */
ST_DICT *entrydict(const ST_ENTRY *p_e);

/* notetext: the p_n bytes at p_text hold texts of p_dict's entries, for
 * entrydict.  0, or -1 without memory (no message). */
int notetext(ST_DICT *p_dict, const unsigned char *p_text, size_t p_n);

/* One heap block: this header, then the entry array. */
struct ST_DICT {
    char *name;             /* private copy of the path, or the merge's fixed name */
    int32_t reserved;       /* always 0 */
    int32_t count;          /* entries held */
    ST_ENTRY *entries;      /* first entry, just past the header */
    int32_t bucketstart[257]; /* first entry whose key begins with a byte; [256] = count */
    int32_t shortest[256];  /* length of the shortest key beginning with a byte */
    ST_TRIE *trie;          /* fast index (indexdict), or null: the binary searches are used */
    unsigned char skip[256]; /* where no key begins with a byte: the bytes its character takes, or SKIP_UTF8;
                                an ASCII byte that begins keys: SKIP_PAIR (indexdict) */
    unsigned char stride[128]; /* by ASCII byte, where the ASCII stride steps over it (indexdict) */
    unsigned char strideall; /* 1: every ASCII byte's stride mark has STRIDE_ASCII (indexdict) */
    uint64_t begins[1024];  /* bit first byte * 256 + second byte: a key begins with those two
                               bytes, or is the first byte alone (indexdict) */
    unsigned char changes[256]; /* 1 for a byte of more than ASCII, and for an ASCII byte that may
                                   begin a key of ASCII bytes alone; a text with none of them is
                                   its own conversion (indexdict) */
    unsigned char asciistays; /* 1: no ASCII byte is marked in changes, no key is of ASCII bytes
                                 alone (indexdict) */
    uint32_t no;            /* its number in g_dicts, from 1 */
};

/*
 * loaddict: reads the dictionary file p_path into a new dictionary,
 * sorted by key unless the presorted setting is on, holding at most the
 * maximum-entries setting's entries when that is not 0.  Malformed lines
 * are reported (">> text") and skipped.  Returns the dictionary, or null
 * after writing the message (the path, or "malloc").
 */
ST_DICT *loaddict(const char *p_path);

/*
 * newdict: one heap block for a header and p_cnt entries, the header
 * zeroed but for its number in g_dicts, and the entries, just past it,
 * starting on a 64-byte boundary.  Null when the block or a place in
 * g_dicts cannot be had or its size not be represented; writes no
 * message.
 */
ST_DICT *newdict(size_t p_cnt);

/* countlines: reads of at most 1023 bytes that p_path takes, or -1 when it
 * cannot be opened (no message). */
long countlines(const char *p_path);

/*
 * mergedict: a new dictionary holding the entries of the p_dict_cnt
 * dictionaries of p_dict_tbl, sorted; the texts stay shared.  Null after
 * the "malloc" message.
 */
ST_DICT *mergedict(ST_DICT *p_dict_tbl[], int p_dict_cnt);

/*
 * combsort: sorts p_count records of p_size bytes at p_base ascending by
 * p_compare.  The order of equal records follows from the exact exchange
 * sequence, which callers rely on.  Needs no memory of its own; always 0.
 */
int combsort(void *p_base, long p_count, long p_size, int (*p_compare)(const void *, const void *));

/* combgap: the comb sort's gap after p_gap: p_gap shrunk by 1.3, never
 * 9 or 10, at least 1.  The fast sort steps through the same gaps. */
unsigned long combgap(unsigned long p_gap);

/* cmpkey: strcmp order of two entries' keys, bytes unsigned. */
int cmpkey(const void *p_a, const void *p_b);

/*
 * sortentries: sorts p_count entries by key into exactly the order that
 * combsort(p_entries, p_count, sizeof(ST_ENTRY), cmpkey) gives, only
 * faster when its scratch area can be had (else by combsort).  Always 0.
 */
int sortentries(ST_ENTRY *p_entries, long p_count);

/* A key to sort, 16 bytes: its first eight bytes as a number that orders
 * like them, the index of its record, and where the key is (ST_KEYSRC). */
struct ST_SORTKEY {
    uint64_t head; /* bytes 0-7, first byte highest, zero past the key's end */
    uint32_t idx;
    uint32_t off;
};

/* Where the sort finds each key, NUL-terminated: at the address base +
 * off, or, when there is a table, at table[off]. */
struct ST_KEYSRC {
    uintptr_t base;
    const unsigned char *const *table;
};

/* sortkey: fills p_r for the key p_key of record p_idx, found at p_off. */
void sortkey(ST_SORTKEY *p_r, const unsigned char *p_key, uint32_t p_off, uint32_t p_idx);

/* keysroom: bytes of scratch sortkeys needs for p_count keys: 0 outside
 * 2 .. INT32_MAX, where it cannot sort, and in the reference build
 * (SORVIK_REFSORT), which sorts only by combsort. */
size_t keysroom(long p_count);

/*
 * sortkeys: the order the comb sort of sortentries leaves p_count
 * (2 .. INT32_MAX) records in, given by their keys alone: p_scratch
 * holds keysroom(p_count) bytes beginning with the sort keys, each with
 * its own record's index, their keys found through p_src.  With p_end
 * the sort keys are grouped by their keys' first byte, in byte order,
 * group c ending before index p_end[c]; in a group they may stand in
 * any order.  Gives an array inside p_scratch whose element j is the
 * index of the record that ends at position j; it and all the sort
 * still holds lie in the first SORT_KEEP * p_count bytes, the rest of
 * the scratch is the caller's again.
 */
enum { SORT_KEEP = 8 };
int32_t *sortkeys(void *p_scratch, long p_count, const size_t *p_end, const ST_KEYSRC *p_src);

/* sortroom: bytes of scratch sortwith needs for p_count entries: 0 when
 * it needs none, as in the reference build, where it runs combsort. */
size_t sortroom(long p_count);

/*
 * sortwith: sortentries with its scratch area given: p_scratch holds
 * sortroom(p_count) bytes, allocated beside the entries so that sorting
 * after a load cannot fail.  A null p_scratch sorts by combsort.
 */
void sortwith(ST_ENTRY *p_entries, long p_count, void *p_scratch);

#endif
