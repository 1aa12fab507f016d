/*
 * The holes: a block's output converted without draws, where each key
 * with duplicates leaves a hole for a draw made later, in order, and the
 * growing areas that hold them (holes.cpp).  For convert/ alone.
 */
#ifndef SORVIK_CONVERT_HOLES_H
#define SORVIK_CONVERT_HOLES_H

#include "dict/dict.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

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

/* growarea: makes room for p_need bytes in *p_buf (holding *p_room).  0,
 * or -1 when memory runs out (the area is kept as it was). */
int growarea(unsigned char **p_buf, size_t *p_room, size_t p_need);

/* copyout: memcpy that takes no pointer when there is nothing to copy
 * (an area never grown is null). */
inline void copyout(unsigned char *p_dst, const unsigned char *p_src, size_t p_n)
{
    if (p_n > 0)
        memcpy(p_dst, p_src, p_n);
}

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

#endif
