/*
 * The encoding check: counts how many of the high bytes at the start of
 * a dictionary or an input lie in well-formed UTF-8 sequences, and says
 * when a file is plainly in the other encoding than the run's.  It only
 * counts and reports; the bytes go on through the run unchanged.
 */
#ifndef SORVIK_COMMON_ENCCHECK_H
#define SORVIK_COMMON_ENCCHECK_H

#include <stddef.h>
#include <stdint.h>

enum {
    ENC_WINDOW = 65536, /* bytes counted at the start of each file */
    ENC_FEWEST = 64,    /* high bytes below which there is no verdict */
};

/* The count over one file's window, fed in pieces as they are read. */
struct ST_ENCCHECK {
    const char *name;  /* the file as its messages name it */
    uint32_t seen;     /* bytes of the window counted so far */
    uint32_t high;     /* bytes 0x80 and above */
    uint32_t good;     /* of them, those in well-formed UTF-8 sequences */
    uint8_t need;      /* bytes still wanted by the sequence begun, 0 when none is */
    uint8_t got;       /* bytes of that sequence so far */
    uint8_t lo, hi;    /* the range its next byte must lie in */
    int full;          /* 1 once the window is full or ended by a 0x1A */
    int done;          /* 1 once the verdict is given */
};

/* Files reported by the check in this run; the driver ends with 255
 * when it is not 0.  Written by whichever thread reads the file. */
extern int g_encwrong;

/* encbegin: a new count for the file p_name (kept, not copied). */
void encbegin(ST_ENCCHECK *p_c, const char *p_name);

/*
 * encfeed: counts the p_n bytes at p_b, the next ones the file holds.
 * With p_stop1a a 0x1A ends the window, as it ends the stream.  Gives 1
 * once the window is full or ended, and then counts nothing more; 0
 * while it wants more.  Writes nothing: encdone gives the verdict.
 */
int encfeed(ST_ENCCHECK *p_c, const unsigned char *p_b, size_t p_n, int p_stop1a);

/*
 * encdone: ends the window, where the file ended when it is not full,
 * and gives the verdict (once; later calls do nothing): writes the
 * message when the file is in the wrong encoding for the run: "sorvik: NAME: UTF-8 text in a Shift_JIS run;
 * use -U" when 90% or more of its high bytes are in UTF-8 sequences,
 * "sorvik: NAME: not UTF-8 text in a -U run" in a -U run when under
 * half are; nothing with fewer than ENC_FEWEST high bytes.  1 when it
 * wrote the message, else 0.
 */
int encdone(ST_ENCCHECK *p_c);

#endif
