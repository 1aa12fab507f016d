/*
 * Shared by every part of the filter: the process-wide settings, the
 * Shift_JIS lead-byte rule, the random draw, and the text-stream layer
 * that gives files, pipes and the console their CR LF and 0x1A behaviour.
 */
#ifndef SORVIK_COMMON_H
#define SORVIK_COMMON_H

#include <stddef.h>
#include <stdint.h>

/* ---- records ---- */

/* Process-wide settings; written only by the driver while it reads the
 * arguments.  maxent and presorted are read by each dictionary load. */
struct ST_OPTS {
    int bold;      /* 0 / 1: wrap body-text replacements in <b> (-b) */
    int ruby;      /* 0 off, 1 ruby carrying the key (-r), 2 the key under its replacement (-R) */
    int title;     /* 0 off, 1 tooltip (-t), 2 tooltip with key (-T) */
    int presorted; /* 0 / 1: keep dictionaries named after it in file order (-s) */
    int html;      /* 0 / 1: treat input streams as HTML pages (-h) */
    int maxent;    /* entries loaded at most from each later dictionary, 0 = all (-N) */
    long seed;     /* random seed, -1 = seed from the clock (-uN) */
    int threads;   /* plain conversion of regular files: 1 = one thread (-j1), N (-jN), 0 = as
                      many as the machine has cores, at most 8 (the driver resolves 0) */
};

/* An input stream read through the text-stream layer. */
struct ST_STREAM {
    int fd;             /* descriptor read from */
    unsigned char *buf; /* read buffer supplied by the caller */
    int size;           /* bytes in buf */
    int pos;            /* next unread byte in buf */
    int end;            /* one past the last valid byte in buf */
    int ended;          /* 1 once end of file, a read error or 0x1A was met */
    int err;            /* errno of the read that failed, 0 when none did */
    int opened;         /* 1 when openstream opened fd: closestream closes it */
};

/* ---- globals (settings.cpp) ---- */

/* The settings of a run given no option. */
extern const ST_OPTS g_optsdefault;
/* The settings of this run. */
extern ST_OPTS g_opts;

/* ---- the lead-byte rule ---- */

inline int is_sjis_lead(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

/* ---- random draw (rand.cpp) ---- */

/* Sets the generator's state to p_seed. */
void seedrand(uint32_t p_seed);
/* Advances the state and returns a number from 0 to 32767. */
int drawrand(void);
/* The generator's state now: what seedrand would set to go on from here. */
uint32_t randstate(void);
/* drawfrom: drawrand on the state *p_state instead of the process's own. */
int drawfrom(uint32_t *p_state);
/* skiprand: the state p_n draws after p_state, in O(log p_n) steps. */
uint32_t skiprand(uint32_t p_state, uint64_t p_n);

/* ---- text streams (textio.cpp) ---- */

/*
 * openstream: opens p_path for reading through p_area (p_size bytes).
 * A path of the form "X:/rest" opens "/rest".  A directory cannot be
 * opened.  Returns 0, or -1 with errno set; writes no message.
 */
int openstream(ST_STREAM *p_s, const char *p_path, unsigned char *p_area, int p_size);
/* Attaches standard input, read through p_area. */
void stdinstream(ST_STREAM *p_s, unsigned char *p_area, int p_size);
/*
 * readline: reads at most p_size - 1 bytes into p_line, ending after a
 * newline; CR LF arrives as one newline, a lone CR stays a CR, and a
 * 0x1A byte ends the stream.  p_line[result] is set to NUL.  Returns the
 * number of bytes stored (NUL bytes of the input included), 0 at the end
 * of the stream.  A failed read ends the stream too and leaves its errno
 * in p_s->err for the caller to report; the bytes before it are given.
 */
int readline(ST_STREAM *p_s, unsigned char *p_line, int p_size);
/* closestream: closes the descriptor if openstream opened it. */
void closestream(ST_STREAM *p_s);
/*
 * readwhole: reads all of p_path (opened as openstream does) into one new
 * heap block, up to a 0x1A byte or the end of the file, whatever kind of
 * file it is; a regular file is read into a block of its size.  The block
 * has one byte more than *p_len holds, for a terminating NUL.  Returns
 * the block, or null with errno set: *p_failed is 0 when the file could
 * not be opened, 1 when a read failed, 2 when memory ran out.  Writes no
 * message.
 */
unsigned char *readwhole(const char *p_path, size_t *p_len, int *p_failed);
/*
 * keepstdfds: opens /dev/null on each of descriptors 0, 1 and 2 that is
 * closed, so that no file opened later takes a standard descriptor's
 * place.  0, or -1 when /dev/null cannot be opened.
 */
int keepstdfds(void);

/* Standard output: buffered in p_area (p_size bytes, at least 2). */
void setoutbuf(unsigned char *p_area, int p_size);
/*
 * writeout: queues p_n bytes for standard output, each newline written as
 * CR LF.  Returns 0, or -1 after writing the "write" message.
 */
int writeout(const unsigned char *p_buf, size_t p_n);
/* flushout: writes what is queued.  0, or -1 after the "write" message. */
int flushout(void);

/* Writes the NUL-terminated texts that follow, up to a null pointer, to
 * standard error, each newline as CR LF. */
void errmsg(const char *p_first, ...);
/* perror-style report: p_word, ": ", the text for errno, a newline. */
void errperror(const char *p_word);

/*
 * askhugepages: asks that the large pages wholly inside the p_size bytes
 * at p_area be backed by huge pages, as the area is about to be filled
 * and then read at random.  Nothing is reported; a refusal only costs
 * speed.
 */
void askhugepages(void *p_area, size_t p_size);

#endif
