/*
 * Putting bytes into the output area: inline, as the converters call it
 * for every piece they write; a full area goes to out.cpp.  For convert/
 * alone.
 */
#ifndef SORVIK_CONVERT_PUT_H
#define SORVIK_CONVERT_PUT_H

#include "convert/convert.h"
#include "convert/out.h"

#include <stdint.h>
#include <string.h>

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
        /* each move stored before the next is loaded: the source never
         * lies in the output area, and one register does for all four */
        unsigned n = (unsigned)p_n;
        unsigned mid = (n >> 3) << 2;
        uint32_t w;
        memcpy(&w, p_src, 4);
        memcpy(d, &w, 4);
        memcpy(&w, p_src + mid, 4);
        memcpy(d + mid, &w, 4);
        memcpy(&w, p_src + n - 4 - mid, 4);
        memcpy(d + n - 4 - mid, &w, 4);
        memcpy(&w, p_src + n - 4, 4);
        memcpy(d + n - 4, &w, 4);
    } else if (p_n > 0 && p_n < 4) {
        unsigned n = (unsigned)p_n;
        d[0] = p_src[0];
        d[n / 2] = p_src[n / 2];
        d[n - 1] = p_src[n - 1];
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

#endif
