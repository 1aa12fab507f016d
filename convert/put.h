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

#endif
