/*
 * The holes' areas: a block's output and its table of holes, grown on
 * demand up to their bounds.
 */
#include "convert/holes.h"
#include "convert/convert.h"

#include <stdlib.h>
#include <string.h>

enum {
    HOLES_FIRST = 1024, /* holes a block's table holds at first */
};

int growarea(unsigned char **p_buf, size_t *p_room, size_t p_need)
{
    if (p_need <= *p_room)
        return 0;
    // Doubling keeps the number of reallocations low as a block grows: with 4096 bytes of room and
    // 10000 needed, n becomes 16384.
    size_t n = *p_room < 4096 ? 4096 : *p_room;
    while (n < p_need)
        n *= 2;
    unsigned char *b = (unsigned char *)realloc(*p_buf, n);
    if (b == nullptr)
        return -1;
    *p_buf = b;
    *p_room = n;
    return 0;
}

int spillout(ST_HOLES *p_h, unsigned char *p_out, int *p_o, const unsigned char *p_src, int p_n)
{
    size_t need = p_h->len + (size_t)*p_o + (size_t)p_n;
    // Both tests come before any copying, so on -1 the output's length and the pending bytes in
    // p_out are unchanged.
    if (need > p_h->cap || growarea(&p_h->out, &p_h->room, need) < 0)
        return -1;
    copyout(p_h->out + p_h->len, p_out, (size_t)*p_o);
    p_h->len += (size_t)*p_o;
    *p_o = 0;
    copyout(p_h->out + p_h->len, p_src, (size_t)p_n);
    p_h->len += (size_t)p_n;
    return 0;
}

int markhole(ST_HOLES *p_h, int p_o, const ST_ENTRY *p_e, int p_marked)
{
    if (p_h->cnt == p_h->tblroom) {
        int n = p_h->tblroom == 0 ? HOLES_FIRST : p_h->tblroom * 2;
        ST_HOLE *t = (ST_HOLE *)realloc(p_h->tbl, (size_t)n * sizeof *t);
        if (t == nullptr)
            return -1;
        p_h->tbl = t;
        p_h->tblroom = n;
    }
    ST_HOLE *x = &p_h->tbl[p_h->cnt++];
    // The area's pending bytes will be appended at len, so the sum is already the final offset:
    // 30000 spilled and 500 pending give 30500.
    x->at = (uint32_t)(p_h->len + (size_t)p_o);
    // An index into the active dictionary's entries, so p_e must point into that array.
    x->entry = (int32_t)(p_e - g_active->entries);
    x->k = p_e->duprank;
    x->marked = p_marked;
    return 0;
}
