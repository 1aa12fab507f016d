/*
 * Shared by every part of the filter: the process-wide settings, the
 * threads of the table builds, the character rules (Shift_JIS, or UTF-8
 * in a -U run), the random draw, the text-stream layer that gives files,
 * pipes and the console their CR LF and 0x1A behaviour, and the hints
 * about large tables' memory.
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
    int threads;   /* conversion of regular files: 1 = one thread (-j1), N (-jN), 0 = as
                      many as the machine has cores, at most 8 (the driver resolves 0) */
    int utf8;      /* 0 / 1: UTF-8 characters, text and messages as they are (-U, anywhere) */
};

struct ST_ENCCHECK; /* common/enccheck.h */

/* An input stream read through the text-stream layer. */
struct ST_STREAM {
    int fd;             /* descriptor read from */
    unsigned char *buf; /* read buffer supplied by the caller */
    int size;           /* bytes in buf */
    int pos;            /* next unread byte in buf */
    int end;            /* one past the last valid byte in buf */
    int ended;          /* 1 once end of file, a read error or 0x1A was met */
    int raw;            /* 1: read as it is, no CR LF or 0x1A rule; 0 after opening */
    int err;            /* errno of the read that failed, 0 when none did */
    int opened;         /* 1 when openstream opened fd: closestream closes it */
    ST_ENCCHECK *check; /* counts the bytes read for the encoding check until its window
                           ends, or null; null after opening */
};

/* ---- globals (settings.cpp) ---- */

/* The settings of a run given no option. */
extern const ST_OPTS g_optsdefault;
/* The settings of this run. */
extern ST_OPTS g_opts;

/*
 * tablethreads: threads for building a dictionary's tables (the results
 * never depend on it): the threads setting when it is given, else one per
 * core this process may run on, at most TABLE_THREADS.
 */
enum { TABLE_THREADS = 8 };
int tablethreads(void);
/* machinecores: the cores this process may run on (taskset and cgroups'
 * cpusets count), at least 1. */
int machinecores(void);

/* ---- threads (crew.cpp) ---- */

/*
 * runcrew: runs p_work(p_arg) on p_threads threads at once (at most
 * TABLE_THREADS), the caller's one of them, and returns when all have
 * ended.  A thread that cannot be started, or whose stack cannot be
 * mapped, leaves its share to the others, so p_work must take its parts
 * from p_arg until none is left; with none started the caller does it
 * all.  The stacks are given back before it returns.
 */
void runcrew(int p_threads, void *(*p_work)(void *), void *p_arg);
/*
 * runparts: p_part(p_arg, i) for every part i of 0 .. p_parts - 1, each
 * once, on p_threads threads at once (runcrew's), the parts taken in
 * order by whichever thread is free; returns when all are done.  What a
 * part does must not depend on the thread that takes it.
 */
void runparts(int p_threads, int p_parts, void (*p_part)(void *p_arg, int p_i), void *p_arg);

/*
 * Where threads start to pay, in one place: below each figure a step
 * runs on the calling thread alone, as starting threads and handing the
 * parts out would cost more than the parts save.  A figure is measured
 * by timing the step at -j1 and at -j8 on slices of the benchmark's real
 * set that double in size; it is the first slice on which eight threads
 * win.  The conversion's was measured so with bench/threads.sh's files:
 * files of one block took as long on eight threads as on one, files of
 * two blocks (256 KiB) less.
 */
enum {
    CREW_READ_BYTES = 1 << 20,     /* a regular file read in parts at once (readwhole) */
    CREW_LOAD_BYTES = 1 << 20,     /* a dictionary file parsed in chunks (loaddict) */
    CREW_INDEX_ENTRIES = 1 << 15,  /* the index's scan of the entries (indexdict) */
    CREW_TRIE_KEYS = 1 << 14,      /* the trie built in parts (indexdict) */
    CREW_CONVERT_BLOCKS = 2,       /* a regular file's conversion, counted in its blocks */
};

/* ---- the character rules ---- */

inline int is_sjis_lead(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

/*
 * utf8len: the bytes of the UTF-8 character at p (p_left >= 1 bytes
 * left): 0xC2-0xDF takes one byte 0x80-0xBF along, 0xE0-0xEF up to two,
 * 0xF0-0xF4 up to three; the character ends early at the first byte that
 * is not 0x80-0xBF or at the end.  Every other byte stands alone, so a
 * broken sequence passes through byte by byte as it came.
 */
inline int utf8len(const unsigned char *p, int p_left)
{
    unsigned char c = p[0];
    int n = c < 0xC2 ? 1 : c <= 0xDF ? 2 : c <= 0xEF ? 3 : c <= 0xF4 ? 4 : 1;
    if (n > p_left)
        n = p_left;
    int k = 1;
    while (k < n && (p[k] & 0xC0) == 0x80)
        k++;
    return k;
}

/* is_lead: whether p_c begins a character of more than one byte, when
 * the bytes after it allow, under the run's rule. */
inline int is_lead(unsigned char p_c)
{
    return g_opts.utf8 ? p_c >= 0xC2 && p_c <= 0xF4 : is_sjis_lead(p_c);
}

/*
 * charlenin: the bytes of the character at p (p_left >= 1 bytes left)
 * under UTF-8 (p_utf8 1, as utf8len says) or Shift_JIS (a lead byte
 * takes the next byte along).  For loops that read the run's setting
 * once; everyone else calls charlen.
 */
inline int charlenin(int p_utf8, const unsigned char *p, int p_left)
{
    if (p_utf8)
        return utf8len(p, p_left);
    return is_sjis_lead(p[0]) && p_left > 1 ? 2 : 1;
}

/* charlen: charlenin under the run's rule.  Every converter and filter
 * steps by it. */
inline int charlen(const unsigned char *p, int p_left)
{
    return charlenin(g_opts.utf8, p, p_left);
}

/* ---- random draw (rand.cpp) ---- */

/* Sets the generator's state to p_seed. */
void seedrand(uint32_t p_seed);
/* The generator's state now: what seedrand would set to go on from here. */
uint32_t randstate(void);

/* The process's generator state (rand.cpp), and the step of the 32-bit
 * linear congruential generator. */
extern uint32_t g_randstate;
enum : uint32_t {
    RAND_MUL = 214013u,
    RAND_ADD = 2531011u,
};

/* drawfrom: advances the state *p_state and returns a number from 0 to
 * 32767.  Inline, as the converters draw for most words whose key has
 * duplicates. */
inline int drawfrom(uint32_t *p_state)
{
    *p_state = *p_state * RAND_MUL + RAND_ADD;
    return (int)((*p_state >> 16) & 0x7FFF);
}

/* drawrand: drawfrom on the process's own state. */
inline int drawrand(void)
{
    return drawfrom(&g_randstate);
}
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
 * 0x1A byte ends the stream, except on a raw stream, which delivers its
 * bytes as they are.  p_line[result] is set to NUL.  Returns the
 * number of bytes stored (NUL bytes of the input included), 0 at the end
 * of the stream.  A failed read ends the stream too and leaves its errno
 * in p_s->err for the caller to report; the bytes before it are given.
 */
int readline(ST_STREAM *p_s, unsigned char *p_line, int p_size);
/*
 * readspan: the reads readline would give next, one after another, as
 * long as each is a whole line of at most p_max bytes with its newline
 * that needs no rule (no CR or 0x1A in it), up to about a kilobyte of
 * them, left where they lie in the stream's buffer: *p_text is their first byte, and the byte after the
 * last one is a NUL until the next readspan, readline or closestream
 * (of any stream, on the same thread) puts it back.  Returns their
 * bytes; 0 when the next read is not whole in the buffer, or is longer,
 * and -1 when it holds a CR or 0x1A (readline gives it either way).
 * Reads from the file only when the buffer is empty.
 */
int readspan(ST_STREAM *p_s, unsigned char **p_text, int p_max);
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
 * place: 0 for writing, 1 and 2 for reading, so that a read of a closed
 * input or a write to a closed output fails.  0, or -1 when /dev/null
 * cannot be opened.
 */
int keepstdfds(void);

/* Standard output: buffered in p_area (p_size bytes, at least 2). */
void setoutbuf(unsigned char *p_area, int p_size);
/*
 * writeout: queues p_n bytes for standard output, each newline written as
 * CR LF (as it is in a -U run).  Returns 0, or -1 after writing the "write" message.
 */
int writeout(const unsigned char *p_buf, size_t p_n);
/* writeline: writeout for bytes whose only newline, if they hold one, is
 * their last: the bytes before it are queued with no search for one. */
int writeline(const unsigned char *p_buf, size_t p_n);
/* flushout: writes what is queued.  0, or -1 after the "write" message. */
int flushout(void);

/* Writes the NUL-terminated texts that follow, up to a null pointer, to
 * standard error, each newline as CR LF (as it is in a -U run). */
void errmsg(const char *p_first, ...);
/* perror-style report: p_word, ": ", the text for errno, a newline. */
void errperror(const char *p_word);

/* ---- memory hints (memory.cpp) ---- */

/*
 * askhugepages: asks that the large pages wholly inside the p_size bytes
 * at p_area be backed by huge pages, as the area is about to be filled
 * and then read at random.  Nothing is reported; a refusal only costs
 * speed.
 */
void askhugepages(void *p_area, size_t p_size);
/* hugebytes: p_n rounded up to whole huge pages (2 MiB). */
size_t hugebytes(size_t p_n);
/*
 * hugeblock: a block of hugebytes(p_n) bytes for a table that is read at
 * random, mapped on its own on huge-page bounds, its first p_n bytes
 * advised as askhugepages does, so that a lookup seldom waits for a
 * page-table walk.  Released with freehuge(block, p_n); null without
 * memory, with no message.
 */
void *hugeblock(size_t p_n);
/* freehuge: gives back the block p_block that hugeblock(p_n) made. */
void freehuge(void *p_block, size_t p_n);

/* releasepages: gives the whole pages inside the p_n bytes at p_area
 * back to the system; they read as zeros if touched again.  A refusal
 * is harmless.  Only for memory of an area the caller no longer reads. */
void releasepages(void *p_area, size_t p_n);

#endif
