/*
 * Conversion of a regular file, plain or an HTML page, on several
 * threads, with exactly the bytes of the one-thread filter: the reads are
 * gathered into blocks, workers convert the blocks leaving a hole at
 * every key with duplicates, and the holes are filled with the draws the
 * one-thread filter would make.
 *
 * How it works: a reader thread reads the stream with readline, so every
 * read is the one the one-thread filter converts, and packs the reads
 * into blocks of s_blockarea bytes.  A worker converts a block without
 * drawing (convafter with holes) and counts its holes.  The generator's state at the
 * first hole of block b+1 is that of block b moved on by b's hole count
 * (skiprand), so the start of every block is known as soon as all blocks
 * before it are converted, long before they are written.  A worker then
 * fills the block: each hole draws, in order, from the block's start
 * state and the chosen replacements go in.  The calling thread writes the
 * filled blocks in order through writeout.  A block whose output would
 * outgrow its bound is converted only up to the read that passed it; the
 * writer converts the rest itself with convplain when its turn comes, so
 * memory stays bounded whatever the dictionary makes of the text.  Only
 * the calling thread writes standard output or touches the process's
 * generator.  The threads and the blocks are made once, for the first
 * file large enough that threads win, and serve every later file of the
 * run; blocks have one size whatever the thread count, and their number
 * is bounded (SLOTS_MAX), so memory is too.
 *
 * An HTML page goes the same way, its blocks smaller for its markup.  The
 * worker that converts a block first runs the region scan over its reads
 * and keeps their segments with the block; puthtml converts each read
 * from its segments, on a worker with holes (marked ones in body text,
 * whose replacement goes in with its markup), and on the writer, for cut
 * reads, with draws.  The regions open at a block's start are those the
 * blocks before it leave open, known for sure only once they are
 * scanned: the worker takes them as the block before it left them when
 * its scan is done, else as all closed (most blocks begin outside every
 * region), and the chain checks that guess when it counts the block.  A
 * block whose guess was wrong is scanned and converted again from the
 * right regions before anything after it is counted.
 */
#include "convert/conv.h"
#include "convert/convert.h"
#include "convert/holes.h"
#include "convert/html.h"
#include "convert/out.h"
#include "convert/put.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

enum {
    BLOCK_AREA = 128 * 1024, /* bytes of reads in a block: each a 4-byte length, its bytes, a NUL */
    BLOCK_AREA_HTML = 64 * 1024, /* the same for an HTML page: smaller, as its markup grows it
                                    several times; not much smaller, as each block costs the
                                    pool's threads a few waits and wake-ups */
    BLOCK_AREA_MAX = 64 << 20, /* setblockarea's limit: offsets in a block's output fit 32 bits */
    BLOCK_GROWTH = 4,        /* a block's output (and its filled output) holds at most this many
                                times its area */
    BLOCK_GROWTH_HTML = 16,  /* the same for an HTML page */
    SLOTS_PER_THREAD = 2,    /* blocks in flight per worker, and SLOTS_EXTRA more */
    SLOTS_EXTRA = 2,
    SLOTS_MAX = 16 * SLOTS_PER_THREAD + SLOTS_EXTRA, /* blocks in flight at most, whatever the
                                                        thread count: those of sixteen workers */
    THREAD_MAX = 64,         /* threads asked for at most, whatever -j asks */
    /* a worker's stack: its OUT_AREA area and the converters' frames;
     * the test suite runs on 48 KiB, this leaves five times that */
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    POOL_STACK = 4 << 20,
#else
    POOL_STACK = 256 << 10,
#endif
};

/* The stages of a block, in the order it passes them. */
enum {
    BK_FREE,       /* the slot waits for the reader */
    BK_READ,       /* reads in, waiting for a worker */
    BK_REDO,       /* an HTML page's block scanned from the wrong regions: to convert again */
    BK_CONVERTING,
    BK_CONVERTED,  /* output with holes; filled once its start state is known */
    BK_FILLING,
    BK_FILLED,     /* ready for the writer */
};

struct ST_BLOCK {
    long seq;             /* the block's place in the stream, from 0 */
    int stage;            /* BK_... */
    unsigned char *in;    /* the reads */
    int inlen;            /* bytes of in used */
    int cutpos;           /* offset in in of the first read not converted; inlen when all were */
    ST_SEG *seg;          /* an HTML page's segments, read after read (scanhtml) */
    int nseg;             /* records in seg */
    unsigned isfrom;      /* the regions open before its first read, as its scan took them */
    unsigned isend;       /* the regions open after its last read, from that scan */
    int scanned;          /* 1 once isend is set */
    int cutseg;           /* the first record of the read at cutpos */
    ST_HOLES h;           /* the converted output and its holes */
    int startknown;       /* 1 once start is set */
    uint32_t start;       /* the generator's state before the block's first hole */
    uint32_t after;       /* the state after its last hole (after the cut reads, once written) */
    unsigned char *fill;  /* the output with every hole's replacement in, when built */
    size_t filllen;       /* bytes of fill; 0 with built 0 */
    size_t fillroom;
    int built;            /* 1 when fill holds the whole filled output */
};

struct ST_POOL {
    pthread_mutex_t lock;  /* guards every field below and every block's stage */
    pthread_cond_t work;   /* a block to convert or fill, or quit */
    pthread_cond_t ready;  /* the block the writer waits for is filled, or the stream ended */
    pthread_cond_t space;  /* a slot was freed, or quit */
    ST_STREAM *stream;     /* read by the reader thread only */
    int ended;             /* 1 once the reader has read the last block */
    ST_BLOCK *slot;        /* block seq lives in slot[seq % nslot] */
    int nslot;
    long readseq;          /* blocks read so far */
    long takeseq;          /* blocks taken by workers for converting */
    long writeseq;         /* blocks written so far */
    long known;            /* blocks whose hole count is counted into chainstate */
    uint32_t chainstate;   /* the generator's state at block known's first hole */
    unsigned regions;      /* an HTML page's regions open at block known's start */
    const ST_ENTRY *entries; /* the active dictionary's entries */
    int html;              /* 1: the stream is an HTML page */
    int area;              /* bytes of reads in a block at most */
    size_t cap;            /* bytes of a block's output at most */
    int segroom;           /* records a block's seg holds */
    int quit;              /* 1: reader and workers stop */
};

static int s_blockarea = 0; /* 0: BLOCK_AREA, or BLOCK_AREA_HTML for a page */

void setblockarea(int p_bytes)
{
    if (p_bytes <= 0 || p_bytes > BLOCK_AREA_MAX)
        s_blockarea = 0;
    else if (p_bytes < LINE_AREA + 4)
        s_blockarea = LINE_AREA + 4;
    else
        s_blockarea = p_bytes;
}

/* ---- the stages ---- */

/* Reads into p_b as many reads as surely fit in p_p's blocks; sets
 * *p_ended at the end of the stream.  Returns the number of reads.  Their
 * segments, for an HTML page, fit in the block's (see startpool). */
static int readblock(ST_POOL *p_p, ST_BLOCK *p_b, int *p_ended)
{
    int reads = 0;
    p_b->inlen = 0;
    while (p_b->inlen + 4 + LINE_AREA <= p_p->area) {
        unsigned char *r = p_b->in + p_b->inlen;
        int n = readline(p_p->stream, r + 4, LINE_AREA);
        if (n == 0) {
            *p_ended = 1;
            break;
        }
        memcpy(r, &n, 4);
        p_b->inlen += 4 + n + 1;
        reads++;
    }
    return reads;
}

/* The segments of an HTML page's block p_b, read after read, from the
 * regions p_b->isfrom on; the regions open after them go to p_b->isend. */
static void scanblock(ST_BLOCK *p_b)
{
    unsigned isopen = p_b->isfrom;
    p_b->nseg = 0;
    for (int pos = 0; pos < p_b->inlen;) {
        int n;
        memcpy(&n, p_b->in + pos, 4);
        p_b->nseg += scanhtml(&isopen, p_b->in + pos + 4, n, p_b->seg + p_b->nseg);
        pos += 4 + n + 1;
    }
    p_b->isend = isopen;
}

/* The record after the end record of the read whose first is p_seg. */
static const ST_SEG *afterread(const ST_SEG *p_seg)
{
    while (p_seg->mode != SEG_END)
        p_seg++;
    return p_seg + 1;
}

/* Converts p_b's reads with holes, through the worker's area p_area, as
 * an HTML page's with p_html; stops before the read whose output would
 * pass the block's bound p_cap. */
static void convertblock(ST_BLOCK *p_b, unsigned char *p_area, size_t p_cap, int p_html)
{
    ST_HOLES *h = &p_b->h;
    h->len = 0;
    h->cnt = 0;
    h->cap = p_cap;
    p_b->cutpos = p_b->inlen;
    setspill(h);
    int pos = 0;
    const ST_SEG *g = p_b->seg;
    while (pos < p_b->inlen) {
        int n;
        memcpy(&n, p_b->in + pos, 4);
        size_t len = h->len;
        int cnt = h->cnt;
        int failed;
        if (p_html) {
            failed = puthtml(p_area, p_b->in + pos + 4, n, g, h) < 0;
        } else {
            int o = convafter(p_area, 0, p_b->in + pos + 4, n, 0, h);
            failed = o < 0 || spillout(h, p_area, &o, nullptr, 0) < 0;
        }
        if (failed) {
            /* this read and the rest are the writer's */
            h->len = len;
            h->cnt = cnt;
            p_b->cutpos = pos;
            p_b->cutseg = p_html ? (int)(g - p_b->seg) : 0;
            break;
        }
        if (p_html)
            g = afterread(g);
        pos += 4 + n + 1;
    }
    setspill(nullptr);
}

/* Draws for p_b's holes from its start state, as the one-thread filter
 * would, and builds the filled output when it stays within bounds. */
static void fillblock(ST_BLOCK *p_b, const ST_ENTRY *p_e)
{
    ST_HOLES *h = &p_b->h;
    uint32_t st = p_b->start;
    size_t total = h->len; /* with marked holes, at most this */
    int fits = 1;
    for (int i = 0; i < h->cnt; i++) {
        ST_HOLE *x = &h->tbl[i];
        x->entry -= drawfrom(&st) % x->k;
        const ST_ENTRY *e = &p_e[x->entry];
        if (!x->marked) {
            total += (size_t)e->repllen;
        } else {
            int most = replbound(e);
            total += (size_t)most;
            fits &= most <= OUT_AREA;
        }
    }
    p_b->after = st;
    p_b->built = 0;
    p_b->filllen = 0;
    if (!fits || total > h->cap || growarea(&p_b->fill, &p_b->fillroom, total) < 0)
        return; /* the writer puts the pieces out one by one */
    unsigned char *d = p_b->fill;
    size_t from = 0;
    for (int i = 0; i < h->cnt; i++) {
        const ST_HOLE *x = &h->tbl[i];
        const ST_ENTRY *e = &p_e[x->entry];
        copyout(d, h->out + from, x->at - from);
        d += x->at - from;
        if (!x->marked) {
            copyout(d, entryrepl(e), (size_t)e->repllen);
            d += e->repllen;
        } else {
            /* fits in an output area from d on: putout never writes out */
            int o = 0;
            putrepl(d, &o, e, 1);
            d += o;
        }
        from = x->at;
    }
    copyout(d, h->out + from, h->len - from);
    d += h->len - from;
    p_b->filllen = (size_t)(d - p_b->fill);
    p_b->built = 1;
}

/* Writes the filled block p_b, then converts its cut reads, if any, with
 * the process's generator; p_b->after is then the state after them.  0,
 * or -1 after the "write" message. */
static int writeblock(ST_BLOCK *p_b, const ST_ENTRY *p_e, unsigned char *p_area, int p_html)
{
    ST_HOLES *h = &p_b->h;
    if (p_b->built) {
        if (writeout(p_b->fill, p_b->filllen) < 0)
            return -1;
    } else {
        size_t from = 0;
        for (int i = 0; i < h->cnt; i++) {
            const ST_HOLE *x = &h->tbl[i];
            int o = 0;
            if (writeout(h->out + from, x->at - from) < 0 ||
                putrepl(p_area, &o, &p_e[x->entry], x->marked) < 0 ||
                writeout(p_area, (size_t)o) < 0)
                return -1;
            from = x->at;
        }
        if (writeout(h->out + from, h->len - from) < 0)
            return -1;
    }
    if (p_b->cutpos == p_b->inlen)
        return 0;
    seedrand(p_b->after);
    const ST_SEG *g = p_b->seg + p_b->cutseg;
    for (int pos = p_b->cutpos; pos < p_b->inlen;) {
        int n;
        memcpy(&n, p_b->in + pos, 4);
        unsigned char *line = p_b->in + pos + 4;
        if (p_html) {
            if (puthtml(p_area, line, n, g, nullptr) < 0)
                return -1;
            g = afterread(g);
        } else {
            int o = convplain(p_area, line, n);
            if (o < 0 || writeout(p_area, (size_t)o) < 0)
                return -1;
        }
        pos += 4 + n + 1;
    }
    p_b->after = randstate();
    return 0;
}

/* ---- the pool ---- */

static ST_BLOCK *blockof(ST_POOL *p_p, long p_seq)
{
    return &p_p->slot[p_seq % p_p->nslot];
}

/* Counts converted blocks into the chain and gives each block its start
 * state once every block before it is counted.  An HTML page's block
 * scanned from other regions than those open at its start goes back to
 * be converted again, and stops the chain until it is.  A block cut
 * short stops the chain until the writer has converted the rest.  Lock
 * held. */
static void advance(ST_POOL *p_p)
{
    while (p_p->known < p_p->readseq) {
        ST_BLOCK *b = blockof(p_p, p_p->known);
        if (!b->startknown) {
            b->start = p_p->chainstate;
            b->startknown = 1;
        }
        if (b->stage < BK_CONVERTED)
            break;
        if (p_p->html && b->isfrom != p_p->regions) {
            b->isfrom = p_p->regions;
            b->stage = BK_REDO;
            b->scanned = 0; /* its isend is written again outside the lock */
            pthread_cond_signal(&p_p->work);
            break;
        }
        if (b->cutpos < b->inlen)
            break;
        p_p->chainstate = skiprand(p_p->chainstate, (uint64_t)b->h.cnt);
        p_p->regions = b->isend;
        p_p->known++;
    }
}

/* The regions an HTML page's block p_b is best scanned from: those open
 * at its start once every block before it is counted, else those the
 * scan of the block before it left open, once done, else p_else.  Lock
 * held. */
static unsigned guessregions(ST_POOL *p_p, const ST_BLOCK *p_b, unsigned p_else)
{
    if (p_b->seq == p_p->known)
        return p_p->regions;
    const ST_BLOCK *prev = blockof(p_p, p_b->seq - 1);
    return prev->scanned ? prev->isend : p_else;
}

/* Converts p_b, its stage BK_CONVERTING, an HTML page's after its
 * scan; then counts what it can into the chain.  Lock held on entry and
 * on return, not while scanning or converting. */
static void convertnext(ST_POOL *p_p, ST_BLOCK *p_b, unsigned char *p_area)
{
    ST_POOL *p = p_p;
    pthread_mutex_unlock(&p->lock);
    /* the block before it is most often scanned by the time this scan
     * ends: where it left other regions open than were guessed, the scan
     * is made again before the conversion.  The regions it leaves open
     * are the next block's guess as soon as they stand. */
    for (int again = p->html; again;) {
        scanblock(p_b);
        pthread_mutex_lock(&p->lock);
        unsigned from = guessregions(p, p_b, p_b->isfrom);
        again = from != p_b->isfrom;
        p_b->isfrom = from;
        p_b->scanned = !again;
        pthread_mutex_unlock(&p->lock);
    }
    convertblock(p_b, p_area, p->cap, p->html);
    pthread_mutex_lock(&p->lock);
    p_b->stage = BK_CONVERTED;
    long was = p->known;
    advance(p);
    /* more than this block may have become fillable */
    if (p->known > was + 1)
        pthread_cond_broadcast(&p->work);
}

/* A worker: converts again the block that stops the chain, else fills
 * what can be filled, else converts the next block read. */
static void *worker(void *p_arg)
{
    ST_POOL *p = (ST_POOL *)p_arg;
    unsigned char area[OUT_AREA];
    pthread_mutex_lock(&p->lock);
    while (!p->quit) {
        ST_BLOCK *b = nullptr;
        if (p->known < p->readseq && blockof(p, p->known)->stage == BK_REDO) {
            b = blockof(p, p->known);
            b->stage = BK_CONVERTING;
            convertnext(p, b, area);
            continue;
        }
        for (long q = p->writeseq; q < p->readseq && b == nullptr; q++) {
            ST_BLOCK *c = blockof(p, q);
            if (c->stage == BK_CONVERTED && c->startknown)
                b = c;
        }
        if (b != nullptr) {
            b->stage = BK_FILLING;
            pthread_mutex_unlock(&p->lock);
            fillblock(b, p->entries);
            pthread_mutex_lock(&p->lock);
            b->stage = BK_FILLED;
            if (b->seq == p->writeseq)
                pthread_cond_signal(&p->ready);
            continue;
        }
        if (p->takeseq < p->readseq) {
            b = blockof(p, p->takeseq++);
            b->stage = BK_CONVERTING;
            /* with no better guess, the regions are taken as all closed */
            b->isfrom = guessregions(p, b, 0);
            convertnext(p, b, area);
            continue;
        }
        pthread_cond_wait(&p->work, &p->lock);
    }
    pthread_mutex_unlock(&p->lock);
    return nullptr;
}

static void freeblocks(ST_BLOCK *p_slot, int p_n)
{
    for (int i = 0; i < p_n; i++) {
        free(p_slot[i].in);
        free(p_slot[i].h.out);
        free(p_slot[i].h.tbl);
        free(p_slot[i].fill);
        free(p_slot[i].seg);
    }
    free(p_slot);
}

/* The reader: fills free slots with the reads of the stream it is
 * given, in order, until the stream ends; then waits for the next one,
 * until the pool quits. */
static void *reader(void *p_arg)
{
    ST_POOL *p = (ST_POOL *)p_arg;
    pthread_mutex_lock(&p->lock);
    while (!p->quit) {
        if (p->stream == nullptr || p->readseq - p->writeseq >= p->nslot) {
            pthread_cond_wait(&p->space, &p->lock);
            continue;
        }
        ST_BLOCK *b = blockof(p, p->readseq);
        pthread_mutex_unlock(&p->lock);
        int ended = 0;
        int reads = readblock(p, b, &ended);
        pthread_mutex_lock(&p->lock);
        if (reads > 0) {
            b->seq = p->readseq++;
            b->stage = BK_READ;
            b->scanned = 0;
            advance(p);
            pthread_cond_signal(&p->work);
        }
        if (ended || reads == 0) {
            p->stream = nullptr;
            p->ended = 1;
            pthread_cond_signal(&p->ready);
        }
    }
    pthread_mutex_unlock(&p->lock);
    return nullptr;
}

/* The writer, on the calling thread: writes each block of the stream
 * once filled, in order, until the last.  0, or -1 after the "write"
 * message.  Lock held. */
static int writeblocks(ST_POOL *p_p, unsigned char *p_area)
{
    ST_POOL *p = p_p;
    for (;;) {
        if (p->writeseq == p->readseq) {
            if (p->ended)
                return 0;
            pthread_cond_wait(&p->ready, &p->lock);
            continue;
        }
        ST_BLOCK *b = blockof(p, p->writeseq);
        if (b->stage != BK_FILLED) {
            pthread_cond_wait(&p->ready, &p->lock);
            continue;
        }
        pthread_mutex_unlock(&p->lock);
        int r = writeblock(b, p->entries, p_area, p->html);
        pthread_mutex_lock(&p->lock);
        if (r < 0)
            return -1;
        if (b->cutpos < b->inlen) {
            /* the chain waited for this block's end state */
            p->chainstate = b->after;
            p->regions = b->isend;
            p->known = b->seq + 1;
            advance(p);
            pthread_cond_broadcast(&p->work);
        }
        b->stage = BK_FREE;
        b->startknown = 0;
        p->writeseq++;
        pthread_cond_signal(&p->space);
    }
}

/* ---- the run's one pool ---- */

/*
 * One pool serves every stream of the run: its threads and blocks are
 * made for the first file large enough and wait between files.  It is
 * made again only when the thread count, the mode or the block size
 * asked for changes (the tests change them; a run never does).
 */
static ST_POOL s_pool;
static int s_poolstate;  /* 0 none, 1 running, -1 could not be made for these settings */
static int s_poolthreads; /* the thread count it was made for */
static pthread_t s_tid[THREAD_MAX + 1];
static int s_started;    /* threads of s_tid running */

/* Stops the pool's threads and frees its blocks.  Lock not held. */
static void stoppool(void)
{
    ST_POOL *p = &s_pool;
    if (s_started > 0) {
        pthread_mutex_lock(&p->lock);
        p->quit = 1;
        pthread_cond_broadcast(&p->work);
        pthread_cond_broadcast(&p->space);
        pthread_mutex_unlock(&p->lock);
        for (int i = 0; i < s_started; i++)
            pthread_join(s_tid[i], nullptr);
    }
    s_started = 0;
    pthread_cond_destroy(&p->space);
    pthread_cond_destroy(&p->ready);
    pthread_cond_destroy(&p->work);
    pthread_mutex_destroy(&p->lock);
    if (p->slot != nullptr)
        freeblocks(p->slot, p->nslot);
    memset(p, 0, sizeof *p);
    s_poolstate = 0;
}

/* Makes the pool for p_threads workers in the run's mode: 0, or -1 when
 * no block memory, worker or reader could be had (nothing is kept). */
static int startpool(int p_threads)
{
    ST_POOL *p = &s_pool;
    memset(p, 0, sizeof *p);
    p->html = g_opts.html;
    /* blocks of one size whatever the count: past SLOTS_MAX blocks in
     * flight more workers would only wait, so there are no more */
    int nthread = p_threads < THREAD_MAX ? p_threads : THREAD_MAX;
    /* workers past the cores would only take turns on them, each turn
     * through the pool's lock */
    if (nthread > machinecores())
        nthread = machinecores();
    p->nslot = nthread * SLOTS_PER_THREAD + SLOTS_EXTRA;
    if (p->nslot > SLOTS_MAX)
        p->nslot = SLOTS_MAX;
    if (nthread > p->nslot - SLOTS_EXTRA)
        nthread = p->nslot - SLOTS_EXTRA;
    p->area = s_blockarea != 0 ? s_blockarea : p->html ? BLOCK_AREA_HTML : BLOCK_AREA;
    p->cap = (size_t)p->area * (p->html ? BLOCK_GROWTH_HTML : BLOCK_GROWTH);
    /* a read of n bytes takes 4 + n + 1 of the area and at most n / 2 + 2
     * segment records, so a block never needs more than this */
    p->segroom = p->html ? p->area / 2 + SEG_READ_MAX : 0;
    p->slot = (ST_BLOCK *)calloc((size_t)p->nslot, sizeof *p->slot);
    int ok = p->slot != nullptr;
    for (int i = 0; ok && i < p->nslot; i++) {
        /* the HTML scan loads a few bytes past a read's NUL: they are
         * never undefined, and what they hold never counts */
        p->slot[i].in = (unsigned char *)calloc((size_t)p->area + HTML_PAD, 1);
        ok = p->slot[i].in != nullptr;
        if (ok && p->html) {
            p->slot[i].seg = (ST_SEG *)malloc((size_t)p->segroom * sizeof(ST_SEG));
            ok = p->slot[i].seg != nullptr;
        }
    }
    pthread_mutex_init(&p->lock, nullptr);
    pthread_cond_init(&p->work, nullptr);
    pthread_cond_init(&p->ready, nullptr);
    pthread_cond_init(&p->space, nullptr);
    s_started = 0;
    pthread_attr_t attr;
    int attrok = pthread_attr_init(&attr) == 0;
    if (attrok)
        (void)pthread_attr_setstacksize(&attr, POOL_STACK);
    const pthread_attr_t *a = attrok ? &attr : nullptr;
    while (ok && s_started < nthread && pthread_create(&s_tid[s_started], a, worker, p) == 0)
        s_started++;
    ok = ok && s_started > 0 && pthread_create(&s_tid[s_started], a, reader, p) == 0;
    if (attrok)
        pthread_attr_destroy(&attr);
    if (!ok) {
        stoppool();
        return -1;
    }
    s_started++;
    s_poolstate = 1;
    return 0;
}

void endblocks(void)
{
    if (s_poolstate > 0)
        stoppool();
    s_poolstate = 0;
}

int filterblocks(ST_STREAM *p_s, int p_threads)
{
    static unsigned char s_area[OUT_AREA];
    int area = s_blockarea != 0 ? s_blockarea : g_opts.html ? BLOCK_AREA_HTML : BLOCK_AREA;
    /* a file of fewer blocks than this converts as fast on one thread:
     * one block has nothing to share */
    struct stat st;
    if (s_blockarea == 0 && (fstat(p_s->fd, &st) != 0 || st.st_size < (off_t)area * CREW_CONVERT_BLOCKS))
        return 1;
    if (s_poolstate != 0 && (s_poolthreads != p_threads || s_pool.html != g_opts.html || s_pool.area != area)) {
        if (s_poolstate > 0)
            stoppool();
        s_poolstate = 0;
    }
    if (s_poolstate == 0) {
        s_poolthreads = p_threads;
        if (startpool(p_threads) < 0) {
            s_poolstate = -1; /* not tried again for these settings */
            return 1;
        }
    }
    if (s_poolstate < 0)
        return 1;

    ST_POOL *p = &s_pool;
    if (p->html)
        beginhtml();
    pthread_mutex_lock(&p->lock);
    p->entries = g_active->entries;
    p->chainstate = randstate();
    p->regions = 0;
    p->readseq = p->takeseq = p->writeseq = p->known = 0;
    p->ended = 0;
    p->stream = p_s;
    pthread_cond_broadcast(&p->space);
    int r = writeblocks(p, s_area);
    /* the next stream draws on from where this one's last hole left off */
    uint32_t after = p->chainstate;
    pthread_mutex_unlock(&p->lock);
    if (r < 0)
        stoppool(); /* the reader may be mid-stream: no later stream could use it */
    else
        seedrand(after);
    if (g_opts.html)
        endmarkup();
    return r;
}
