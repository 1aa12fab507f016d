/*
 * What the files of convert/ share among themselves and nobody else
 * calls: the output area (out.cpp), the ASCII stride both scanners take,
 * and the HTML filter (html.cpp).  Files below use files above them only.
 */
#ifndef SORVIK_CONVERT_LOCAL_H
#define SORVIK_CONVERT_LOCAL_H

#include "convert/convert.h"
#include "convert/trie.h"

#include <stdint.h>
#include <string.h>

/* ---- holes: conversion without draws (blocks.cpp) ---- */

/* Where a key with duplicates was found in a block's output: the draw
 * that picks its entry is made later, in order. */
struct ST_HOLE {
    uint32_t at;   /* offset in the block's output where the replacement goes */
    int32_t entry; /* the run's last entry; once filled, the entry chosen */
    int32_t k;     /* entries in the run (its last entry's duplicate rank) */
    int32_t marked; /* 1: the replacement goes in with the markup (putrepl) */
};

/* A block's converted output with its holes; both grow up to a bound. */
struct ST_HOLES {
    unsigned char *out; /* converted bytes, without the holes' replacements */
    size_t len;         /* bytes in out */
    size_t room;        /* bytes out holds */
    size_t cap;         /* len never grows past this */
    ST_HOLE *tbl;       /* the holes in output order */
    int cnt;            /* holes in tbl */
    int tblroom;        /* holes tbl holds */
};

/*
 * setspill: the output of the calling thread while it converts with holes
 * (null again after): putoutfull hands a full area to spillout in place
 * of standard output.  Each thread has its own (out.cpp).
 */
void setspill(ST_HOLES *p_h);

/*
 * spillout: appends the *p_o bytes of the area p_out and the p_n bytes at
 * p_src to p_h's output and empties the area.  -1 when that would pass
 * p_h's cap or memory runs out; no message.
 */
int spillout(ST_HOLES *p_h, unsigned char *p_out, int *p_o, const unsigned char *p_src, int p_n);

/*
 * markhole: records a hole for p_e, the last entry of a run of duplicates,
 * at output offset p_h->len + p_o, its replacement to go in with the
 * markup when p_marked is 1.  0, or -1 when the table cannot grow; no
 * message.
 */
int markhole(ST_HOLES *p_h, int p_o, const ST_ENTRY *p_e, int p_marked);

/* ---- the search's parts (search.cpp), for the converters' loop ---- */

/* refrun: the last entry of the longest key's run by the binary searches,
 * or -1. */
int32_t refrun(ST_DICT *p_dict, const unsigned char *p_text, int p_len);

/*
 * findrun: the last entry of the longest key's run, by whichever index
 * p_dict has, with the key's length in *p_keylen; -1 (and 0) when no key
 * matches.  Inline, as the converters search at nearly every character.
 */
inline int32_t findrun(ST_DICT *p_dict, const unsigned char *p_text, int p_len, int *p_keylen)
{
    const ST_TRIE *t = p_dict->trie;
    if (t != nullptr) /* the walk needs no length: it stops at the text's NUL */
        return triewalk(t, p_dict->entries, p_text, p_keylen);
    int32_t last = refrun(p_dict, p_text, p_len);
    *p_keylen = last < 0 ? 0 : p_dict->entries[last].keylen;
    return last;
}

/* pickrun: the entry chosen from the run ending at p_last: the one R mod
 * k before it, R drawn only when the run holds k > 1 entries. */
inline ST_ENTRY *pickrun(ST_ENTRY *p_e, int32_t p_last)
{
    int k = p_e[p_last].duprank;
    if (k == 1)
        return &p_e[p_last];
    return &p_e[p_last - drawrand() % k];
}

/*
 * convholes: convplain with no draw: each key with duplicates leaves a
 * hole in p_h instead of a replacement.  The caller has made p_h its
 * spill (setspill).  Returns the bytes left in p_out, or -1 when p_h could not grow.
 */
int convholes(unsigned char *p_out, const unsigned char *p_text, int p_len, ST_HOLES *p_h);

/* convmarkholes: convmarkup with no draw, as convholes is convplain; its
 * holes are marked. */
int convmarkholes(unsigned char *p_out, const unsigned char *p_text, int p_len, ST_HOLES *p_h);

/*
 * putrepl: puts out p_e's replacement through putout as the converters
 * do: bare, or with p_marked in the markup the settings ask for (none for
 * a word that stays itself).  0, or -1 as putout.
 */
int putrepl(unsigned char *p_out, int *p_o, const ST_ENTRY *p_e, int p_marked);

/*
 * convafter: convmarkup with p_marked, else convplain, of the p_len bytes
 * at p_text (a NUL after them), the output following the p_o bytes the
 * area p_out holds already.  Returns the bytes the area holds after, or
 * -1 after the "write" message.
 */
int convafter(unsigned char *p_out, int p_o, const unsigned char *p_text, int p_len, int p_marked);

/*
 * beginmarkup: the start of an HTML stream, before any conversion of it
 * and before its threads start: with tooltips on, the annotations'
 * lengths of the active dictionary are kept as they are first measured,
 * in memory of a byte per entry (none when that cannot be had).
 * endmarkup: the stream's end, after its threads are done: the memory is
 * freed, and outside a stream each length is measured at each use.
 */
void beginmarkup(void);
void endmarkup(void);

/* replbound: bytes putrepl puts out for p_e at most, with any settings. */
int replbound(const ST_ENTRY *p_e);

/* ---- the output area (out.cpp) ---- */

/* putoutfull: putout for bytes that do not fit in the area. */
int putoutfull(unsigned char *p_out, int *p_o, const unsigned char *p_src, int p_n);

/*
 * putraw: appends p_n bytes to the output area p_out, which holds *p_o
 * bytes, for a caller that knows they fit in OUT_AREA.  Inline, as
 * converters call it for every piece they write.
 */
inline void putraw(unsigned char *p_out, int *p_o, const unsigned char *p_src, int p_n)
{
    unsigned char *d = p_out + *p_o;
    /* most pieces are a character or a short word: from 4 to 16 bytes
     * they are copied with four overlapping 4-byte moves, which stay
     * inside both ends (the middle two fall on the outer two below 8
     * bytes), with no test of the length among them and no library call */
    if (p_n >= 4 && p_n <= 16) {
        int mid = (p_n >> 3) << 2;
        uint32_t a;
        uint32_t b;
        uint32_t c;
        uint32_t e;
        memcpy(&a, p_src, 4);
        memcpy(&b, p_src + mid, 4);
        memcpy(&c, p_src + p_n - 4 - mid, 4);
        memcpy(&e, p_src + p_n - 4, 4);
        memcpy(d, &a, 4);
        memcpy(d + mid, &b, 4);
        memcpy(d + p_n - 4 - mid, &c, 4);
        memcpy(d + p_n - 4, &e, 4);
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
}

/*
 * putout: appends p_n bytes to the output area p_out, which holds *p_o
 * bytes; when they would not fit, the area (and a piece too large for it)
 * goes to standard output first, so nothing is ever written past
 * OUT_AREA.  0, or -1 after the "write" message.
 */
inline int putout(unsigned char *p_out, int *p_o, const unsigned char *p_src, int p_n)
{
    if (*p_o + p_n > OUT_AREA)
        return putoutfull(p_out, p_o, p_src, p_n);
    putraw(p_out, p_o, p_src, p_n);
    return 0;
}

/* ---- scanning ---- */

/* In a dictionary's skip table: a UTF-8 lead byte, whose character takes
 * as many bytes as utf8len finds after it; an ASCII byte that begins a
 * key, where the search is made only when the begins table says that a
 * key begins with the byte and the one after it. */
enum { SKIP_UTF8 = 3, SKIP_PAIR = 4 };

/*
 * asciistride: the first position from p_i on, in steps of eight bytes
 * over ASCII bytes, whose byte is ASCII and not marked in p_pass (a
 * skip table: 1 for an ASCII byte that begins no key, SKIP_PAIR for one
 * that may begin one), or the position of the first eight that are not all ASCII,
 * or the first with fewer than eight bytes left before p_len.  Every
 * byte stepped over is ASCII, a character of its own, and marked.
 */
inline int asciistride(const unsigned char *p_pass, const unsigned char *p_text, int p_i, int p_len)
{
    int i = p_i;
    while (i + 8 <= p_len) {
        uint64_t w;
        memcpy(&w, p_text + i, 8);
        if ((w & 0x8080808080808080ull) != 0)
            break;
        /* the eight marks as the bits of one number, without a branch
         * each: an ASCII byte's mark is odd only when it begins no key */
        const unsigned char *t = p_text + i;
        unsigned m = ((unsigned)p_pass[t[0]] & 1) | ((unsigned)p_pass[t[1]] & 1) << 1 |
                     ((unsigned)p_pass[t[2]] & 1) << 2 | ((unsigned)p_pass[t[3]] & 1) << 3 |
                     ((unsigned)p_pass[t[4]] & 1) << 4 | ((unsigned)p_pass[t[5]] & 1) << 5 |
                     ((unsigned)p_pass[t[6]] & 1) << 6 | ((unsigned)p_pass[t[7]] & 1) << 7;
        if (m != 0xFF)
            return i + __builtin_ctz(~m);
        i += 8;
    }
    return i;
}

/* beginsat: whether a key of the dictionary whose begins table is p_b
 * may begin at p_text (followed by at least its NUL): one begins with
 * its first two bytes, or is its first byte alone. */
inline int beginsat(const uint64_t *p_b, const unsigned char *p_text)
{
    int at = p_text[0] << 8 | p_text[1];
    return (int)(p_b[at >> 6] >> (at & 63)) & 1;
}

/* ---- the HTML filter (html.cpp) ---- */

/*
 * filterhtml: converts the whole of p_s to standard output as an HTML
 * page.  Each read is cut at region delimiters (tags, titles, scripts,
 * text areas, style sheets, comments, ALT/VALUE/TITLE attribute values,
 * no-filter sections, and with ruby 2 the page's own ruby, code, form
 * options, drawings and formulas); tags, no-filter sections, the regions
 * of ruby 2 and delimiters are written unchanged, protected regions go
 * through convplain (with ruby 2 they too are written unchanged) and body
 * text through convmarkup.  Regions stay open across lines; every stream
 * starts with all of them closed.  0, or -1 after the "write" message.
 */
int filterhtml(ST_STREAM *p_s);

/* A segment of an HTML read to be converted, by offsets in the read; a
 * read's segments end with a record of mode SEG_END.  The bytes between
 * segments go out unchanged. */
struct ST_SEG {
    int from;
    int to;   /* one past its last byte */
    int mode; /* SEG_... */
};

enum {
    SEG_BODY,    /* body text: convmarkup */
    SEG_PROTECT, /* protected text: convplain */
    SEG_END,     /* the read's end */
    SEG_READ_MAX = LINE_AREA / 2 + 2, /* records of one read at most: a read of n bytes has
                                         at most n / 2 + 2 */
    HTML_PAD = 17,               /* bytes the scan may load past a read's NUL */
};

/* beginhtml: the HTML filter's start of a stream: every region closed,
 * the markup begun (beginmarkup). */
void beginhtml(void);

/*
 * scanhtml: finds the segments of the read p_line (p_n bytes, a NUL
 * after them and HTML_PAD more bytes readable) from the regions left open
 * by the reads before it, and puts them, with the end record, in p_seg,
 * which holds SEG_READ_MAX.  The regions open after the read become the
 * stream's.  Returns the records put in.
 */
int scanhtml(const unsigned char *p_line, int p_n, ST_SEG *p_seg);

/*
 * puthtml: writes the read p_line of p_n bytes to standard output with
 * its segments p_seg (from scanhtml) converted, drawing from the process's
 * generator.  Each segment's end byte is set to NUL for the while.  0, or
 * -1 after the "write" message.
 */
int puthtml(unsigned char *p_line, int p_n, const ST_SEG *p_seg);

#endif
