/*
 * What the converters (conv.cpp) offer the filters beside convert.h:
 * conversion with holes, one replacement put out, conversion after bytes
 * already in the area, and the markup's start and end.  For convert/
 * alone.
 */
#ifndef SORVIK_CONVERT_CONV_H
#define SORVIK_CONVERT_CONV_H

#include "convert/holes.h"
#include "dict/dict.h"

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
 * -1 after the "write" message.  With p_h no draw is made: each key with
 * duplicates leaves a hole in p_h instead of a replacement (marked with
 * p_marked); the caller has made p_h its spill (setspill), and -1 is then
 * returned when p_h could not grow, with no message.
 */
int convafter(unsigned char *p_out, int p_o, const unsigned char *p_text, int p_len, int p_marked,
              ST_HOLES *p_h);

/*
 * beginmarkup: the start of an HTML stream, before any conversion of it
 * and before its threads start: with tooltips on, the annotations'
 * lengths of the active dictionary are kept as they are first measured,
 * in memory of a byte per entry, and with furigana ruby the ends each key
 * shares with its replacement, in two bytes per entry (none when the
 * memory cannot be had).  endmarkup: the stream's end, after its threads
 * are done: the memory is freed, and outside a stream each is measured at
 * each use.
 */
void beginmarkup(void);
void endmarkup(void);

/* replbound: bytes putrepl puts out for p_e at most, with any settings. */
int replbound(const ST_ENTRY *p_e);

#endif
