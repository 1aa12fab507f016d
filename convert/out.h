/*
 * The output area's slow path (out.cpp): where a full area goes.  The
 * fast path that calls it is in put.h.  For convert/ alone.
 */
#ifndef SORVIK_CONVERT_OUT_H
#define SORVIK_CONVERT_OUT_H

#include "convert/convert.h"
#include "convert/holes.h"

/*
 * The one-thread filters' areas, one pair for plain.cpp and html.cpp (a
 * stream goes to one filter at a time): a read, with FILTER_PAD bytes
 * after it that a scan may load, and the converted bytes before they go
 * to standard output (out.cpp).
 */
enum { FILTER_PAD = 32 };
extern unsigned char g_filterline[LINE_AREA + FILTER_PAD];
extern unsigned char g_filterout[OUT_AREA];

/*
 * setspill: the output of the calling thread while it converts with holes
 * (null again after): putoutfull hands a full area to spillout in place
 * of standard output.  Each thread has its own (out.cpp).
 */
void setspill(ST_HOLES *p_h);

/*
 * readnext: the next read of p_s for a one-thread filter, its bytes, 0
 * at the stream's end; *p_text is set to its first byte, with a NUL after
 * its last.  Whole lines go many at once where the stream's buffer holds
 * them (readspan): no key and no region delimiter holds a newline, so
 * they convert as they would one by one.  The rest goes through
 * g_filterline (readline).  *p_pause, 0 at a stream's start, counts the
 * reads still to go through the line area after a span met a CR.
 */
int readnext(ST_STREAM *p_s, unsigned char **p_text, int *p_pause);

/* putoutfull: putout for bytes that do not fit in the area. */
int putoutfull(unsigned char *p_out, int *p_o, const unsigned char *p_src, int p_n);

#endif
