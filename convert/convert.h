/*
 * Conversion: the lookup index, the longest-match search, the converters
 * and the line filters that write standard output.  What only the files
 * of convert/ share among themselves is in its private headers (holes.h,
 * out.h, put.h, refsearch.h, search.h, scan.h, conv.h, html.h, trie.h).
 */
#ifndef SORVIK_CONVERT_H
#define SORVIK_CONVERT_H

#include "common/common.h"
#include "dict/dict.h"

enum {
    LINE_AREA = 16384, /* one input read: at most 16383 bytes and a NUL */
    OUT_AREA = 32768,  /* converted bytes gathered before they go to standard output */
};

/*
 * indexdict: fills p_dict's bucket, shortest-key and duplicate-rank
 * tables, and builds the trie when the keys are in order.  Called once,
 * before any search.  Without the memory for the trie (or with keys out
 * of order) the dictionary is searched by searchref; no message.
 */
void indexdict(ST_DICT *p_dict);

/* The dictionary every converter searches: the one the driver indexed
 * last, set by the driver once indexdict is done (index.cpp). */
extern ST_DICT *g_active;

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
 * ruby carrying the key (with ruby 2, the key's core as the base and the
 * replacement's over it, the ends they share left outside), a TITLE
 * tooltip carrying the annotation (and the whole key with title 2) for
 * entries that have one, and bold type.  A key whose
 * replacement is itself is copied bare.  Annotations and keys go into the
 * attribute unescaped.  Returns the bytes left in p_out for the caller to
 * write (earlier ones may already be on standard output), or -1 after the
 * "write" message.
 */
int convmarkup(unsigned char *p_out, const unsigned char *p_text, int p_len);

/*
 * filterstream: converts the whole of p_s to standard output, line by
 * line, or hands it to filterhtml when the HTML setting is on; in a -U
 * run p_s is read raw.  0, or -1 after the "write" message.
 */
int filterstream(ST_STREAM *p_s);

/*
 * filterblocks: filterstream on p_threads workers, in plain or HTML mode,
 * for a stream that reads a regular file: the same bytes on standard output,
 * the generator left where the one-thread filter leaves it.  0, -1 after
 * the "write" message, or 1 when the file is too small for threads to
 * win or no thread or block memory could be had (nothing read then; the
 * caller filters on one thread).  The threads and blocks are made once,
 * for the first file large enough, and serve every later one.
 */
int filterblocks(ST_STREAM *p_s, int p_threads);

/* setblockarea: the bytes of reads gathered into one block (at least one
 * read's worth); 0 restores the default.  For tests of block edges: while
 * it is set, a regular file of any size goes through the blocks. */
void setblockarea(int p_bytes);

/* endblocks: stops the threads that filterblocks made and frees their
 * blocks; a later filterblocks makes them again.  For callers that free
 * what the filter allocated. */
void endblocks(void);

#endif
