/*
 * Conversion: the lookup index, the longest-match search, the converters
 * and the line filters that write standard output.
 */
#ifndef SORVIK_CONVERT_H
#define SORVIK_CONVERT_H

#include "common/common.h"
#include "dict/dict.h"

#include <string.h>

enum {
    LINE_AREA = 16384, /* one input read: at most 16383 bytes and a NUL */
    OUT_AREA = 32768,  /* converted bytes gathered before they go to standard output */
};

/*
 * The fast index: a double-array trie over the distinct keys of a sorted
 * dictionary.  A node in slot s has its child for byte c in slot
 * base + c, which belongs to it only when that slot's check is s.  A node
 * that holds a single key is a leaf; the rest of that key is compared
 * with the entry's own bytes.
 */
enum {
    TRIE_FINAL = 0x40000000, /* in base: a key ends at this node (its slot base + 0 holds it) */
    TRIE_BASE = 0x3FFFFFFF,  /* in base: the first child slot */
};

struct ST_UNIT {
    int32_t base;  /* inner node: child slots and TRIE_FINAL; leaf: ~ the key's last entry */
    int32_t check; /* slot of the parent node, -1 when the slot is free */
};

struct ST_TRIE {
    ST_UNIT *unit;  /* slot 0 is the root */
    int32_t size;   /* slots held; every base + 255 lies below it */
};

/* The dictionary every converter searches; set once by the driver. */
extern ST_DICT *g_active;

/*
 * indexdict: fills p_dict's bucket, shortest-key and duplicate-rank
 * tables, and builds the trie when the keys are in order.  Called once,
 * before any search.  Without the memory for the trie (or with keys out
 * of order) the dictionary is searched by searchref; no message.
 */
void indexdict(ST_DICT *p_dict);

/*
 * searchref: searchdict done with two binary searches over the first
 * byte's bucket and a backward scan, the reference for every faster
 * index.  On a dictionary whose keys are out of order it may miss the
 * longest key; it is what such a dictionary gets.
 */
ST_ENTRY *searchref(ST_DICT *p_dict, const unsigned char *p_text, int p_len);

/*
 * searchdict: the entry for the longest key that p_text begins with, or
 * null.  p_text holds p_len bytes followed by a NUL; no key matches at or
 * across a NUL.  When that key's run holds k > 1 entries, one random
 * number R is drawn and the entry R mod k before the run's last is
 * returned; no draw is made otherwise.
 */
ST_ENTRY *searchdict(ST_DICT *p_dict, const unsigned char *p_text, int p_len);

/* putoutfull: putout for bytes that do not fit in the area. */
int putoutfull(unsigned char *p_out, int *p_o, const unsigned char *p_src, int p_n);

/*
 * putout: appends p_n bytes to the output area p_out, which holds *p_o
 * bytes; when they would not fit, the area (and a piece too large for it)
 * goes to standard output first, so nothing is ever written past
 * OUT_AREA.  0, or -1 after the "write" message.  Inline, as converters
 * call it for every piece they write.
 */
inline int putout(unsigned char *p_out, int *p_o, const unsigned char *p_src, int p_n)
{
    if (*p_o + p_n > OUT_AREA)
        return putoutfull(p_out, p_o, p_src, p_n);
    unsigned char *d = p_out + *p_o;
    /* most pieces are a character or a short word: copied with two
     * overlapping fixed-size moves, which stay inside both ends, in place
     * of a library call each */
    if (p_n >= 8 && p_n <= 16) {
        uint64_t a;
        uint64_t b;
        memcpy(&a, p_src, 8);
        memcpy(&b, p_src + p_n - 8, 8);
        memcpy(d, &a, 8);
        memcpy(d + p_n - 8, &b, 8);
    } else if (p_n >= 4 && p_n < 8) {
        uint32_t a;
        uint32_t b;
        memcpy(&a, p_src, 4);
        memcpy(&b, p_src + p_n - 4, 4);
        memcpy(d, &a, 4);
        memcpy(d + p_n - 4, &b, 4);
    } else if (p_n > 0 && p_n < 4) {
        unsigned char a = p_src[0];
        unsigned char b = p_src[p_n / 2];
        unsigned char c = p_src[p_n - 1];
        d[0] = a;
        d[p_n / 2] = b;
        d[p_n - 1] = c;
    } else if (p_n > 16) {
        memcpy(d, p_src, (size_t)p_n);
    }
    *p_o += p_n;
    return 0;
}

/*
 * skipahead: the first position from p_i on (p_len, or p_len + 1 after a
 * lead byte ending the text) where p_skip, a dictionary's skip table,
 * lets a key begin; the characters stepped over are whole ones.
 */
int skipahead(const unsigned char *p_skip, const unsigned char *p_text, int p_i, int p_len);

/* convtext: the loop of convplain (p_marked 0) and convmarkup (1). */
int convtext(unsigned char *p_out, const unsigned char *p_text, int p_len, int p_marked);

/* putmarked: puts out p_e's replacement in the markup of the ruby, title
 * and bold settings.  0, or -1 after the "write" message. */
int putmarked(unsigned char *p_out, int *p_o, const ST_ENTRY *p_e);

/*
 * convplain: converts the p_len bytes at p_text (followed by a NUL) into
 * p_out, an area of OUT_AREA bytes: every longest key is replaced, every
 * other character copied.  Returns the bytes left in p_out for the caller
 * to write (earlier ones may already be on standard output), or -1 after
 * the "write" message.
 */
int convplain(unsigned char *p_out, const unsigned char *p_text, int p_len);

/*
 * convmarkup: converts the p_len bytes at p_text (followed by a NUL) into
 * p_out, an area of OUT_AREA bytes, as convplain does, but wraps each
 * replacement in the markup the ruby, title and bold settings ask for:
 * ruby carrying the key, a TITLE tooltip carrying the annotation (and the
 * key with title 2) for entries that have one, and bold type.  A key whose
 * replacement is itself is copied bare.  Annotations and keys go into the
 * attribute unescaped.  Returns the bytes left in p_out for the caller to
 * write (earlier ones may already be on standard output), or -1 after the
 * "write" message.
 */
int convmarkup(unsigned char *p_out, const unsigned char *p_text, int p_len);

/*
 * filterhtml: converts the whole of p_s to standard output as an HTML
 * page.  Each read is cut at region delimiters (tags, titles, scripts,
 * text areas, comments, ALT/VALUE/TITLE attribute values, no-filter
 * sections); tags, no-filter sections and delimiters are written
 * unchanged, protected regions go through convplain and body text through
 * convmarkup.  Regions stay open across lines; every stream starts with
 * all of them closed.  0, or -1 after the "write" message.
 */
int filterhtml(ST_STREAM *p_s);

/*
 * filterstream: converts the whole of p_s to standard output, line by
 * line, or hands it to filterhtml when the HTML setting is on.  0, or
 * -1 after the "write" message.
 */
int filterstream(ST_STREAM *p_s);

#endif
