/*
 * The HTML filter (html.cpp): the page's whole filter, and its region
 * scan and segment writer, which blocks.cpp also runs.  For convert/
 * alone.
 */
#ifndef SORVIK_CONVERT_HTML_H
#define SORVIK_CONVERT_HTML_H

#include "convert/convert.h"
#include "convert/holes.h"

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
 * after them and HTML_PAD more bytes readable) from the regions *p_isopen
 * (one bit each, 0 for none) left open by the reads before it, and puts
 * them, with the end record, in p_seg, which holds SEG_READ_MAX.  The
 * regions open after the read go into *p_isopen.  Returns the records put
 * in.  It reads no state but its arguments and the tables beginhtml
 * made: threads may scan at once.
 */
int scanhtml(unsigned *p_isopen, const unsigned char *p_line, int p_n, ST_SEG *p_seg);

/*
 * puthtml: the read p_line of p_n bytes with its segments p_seg (from
 * scanhtml) converted, through the output area p_area (OUT_AREA bytes);
 * the bytes between segments go out unchanged.  Each segment's end byte
 * is set to NUL for the while.  Without p_h the replacements are drawn
 * from the process's generator and the read goes to standard output: 0,
 * or -1 after the "write" message.  With p_h, the calling thread's spill
 * (setspill), each key with duplicates leaves a hole instead, as
 * convafter does, and the read goes into p_h: 0, or -1 when p_h could not
 * take it (no message).
 */
int puthtml(unsigned char *p_area, unsigned char *p_line, int p_n, const ST_SEG *p_seg, ST_HOLES *p_h);

#endif
