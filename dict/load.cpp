/*
 * Reads a dictionary file: one rule a line, key TAB replacement [TAB
 * annotation].  A malformed line is reported and skipped; loading never
 * stops for one.  The lines' texts are laid out one after another in
 * large blocks.  Nothing allocated here is freed.
 */
#include "dict/dict.h"
#include "common/common.h"
#include "common/enccheck.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

enum {
    DICT_LINE = 1024,          /* one read: at most 1023 bytes and a NUL */
    DICT_READ = DICT_LINE - 1, /* bytes of one read, its newline included */
    TEXT_BLOCK = 1 << 20,      /* largest block for texts copied out of the file */
};

/* The block the next copied text goes into, and the bytes left in it;
 * each load starts a new one. */
static unsigned char *s_text;
static size_t s_textleft;

/* A block of texts and the dictionary whose entries they are. */
struct ST_TEXTS {
    const unsigned char *lo;
    size_t n;
    uint32_t dictno;
};

/* Every block of texts kept, in the order they were noted. */
static ST_TEXTS *s_texts;
static size_t s_textcnt;
static size_t s_textroom;

/* The table, like g_dicts, lives as long as the process and is mapped
 * whole pages of its own rather than taken from the heap. */
int notetext(ST_DICT *p_dict, const unsigned char *p_text, size_t p_n)
{
    if (s_textcnt == s_textroom) {
        size_t room = s_textroom == 0 ? 4096 / sizeof *s_texts : s_textroom * 2;
        void *m = mmap(nullptr, room * sizeof *s_texts, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED)
            return -1;
        if (s_texts != nullptr) {
            memcpy(m, s_texts, s_textcnt * sizeof *s_texts);
            munmap(s_texts, s_textroom * sizeof *s_texts);
        }
        s_texts = (ST_TEXTS *)m;
        s_textroom = room;
    }
    s_texts[s_textcnt++] = ST_TEXTS{p_text, p_n, p_dict->no};
    return 0;
}

/* The blocks are searched from the last noted: the dictionaries looked
 * up most are the ones loaded last. */
ST_DICT *entrydict(const ST_ENTRY *p_e)
{
    uintptr_t k = (uintptr_t)p_e->key;
    for (size_t i = s_textcnt; i-- > 0;)
        if (k - (uintptr_t)s_texts[i].lo < s_texts[i].n)
            return g_dicts[s_texts[i].dictno];
    return nullptr;
}

int entryannotlen(const ST_ENTRY *p_e)
{
    const unsigned char *a = entryannot(p_e);
    return a == nullptr ? -1 : (int)strlen((const char *)a);
}

/* Room for p_n (at most DICT_LINE) bytes of p_dict's texts that are never
 * freed, in a block of at most TEXT_BLOCK bytes sized by p_need, what the
 * rest of the load may still ask for; null when no block can be had. */
static unsigned char *textroom(ST_DICT *p_dict, size_t p_n, size_t p_need)
{
    if (p_n > s_textleft) {
        size_t size = p_need < TEXT_BLOCK ? p_need : (size_t)TEXT_BLOCK;
        if (size < p_n)
            size = p_n;
        unsigned char *b = (unsigned char *)malloc(size);
        if (b == nullptr)
            return nullptr;
        if (notetext(p_dict, b, size) < 0) {
            free(b);
            return nullptr;
        }
        s_text = b;
        s_textleft = size;
    }
    unsigned char *r = s_text;
    s_text += p_n;
    s_textleft -= p_n;
    return r;
}

/* One read of the text stream over a file held in memory, as readline
 * with a DICT_LINE buffer gives it. */
struct ST_READ {
    size_t take; /* the raw bytes it takes */
    size_t text; /* the bytes before its newline */
    int cut;     /* 1: it ends for its length, and the next read starts right after it */
};

/* Where one read's text splits into fields. */
struct ST_FIELDS {
    size_t len;    /* bytes of the text, up to a NUL in it */
    size_t keylen; /* bytes before the first tab at position 1 or later */
    size_t tab2;   /* position of the second tab */
    int annot;     /* 1 when there is a second tab */
};

/*
 * The read starting at p_t, p_left bytes before the end of what may be
 * read, whose first newline byte (LF) is at p_lf, or at p_left or later
 * when it has none: it ends after a newline (LF, or CR LF counted as one
 * byte, neither of them in its text) or after DICT_READ bytes.
 */
static inline void readend(const unsigned char *p_t, size_t p_left, size_t p_lf, ST_READ *p_r)
{
    p_r->cut = 0;
    if (p_lf < p_left && p_lf < DICT_LINE) {
        int cr = p_lf > 0 && p_t[p_lf - 1] == '\r';
        if (p_lf + (cr ? 0 : 1) <= DICT_READ) {
            p_r->text = cr ? p_lf - 1 : p_lf;
            p_r->take = p_lf + 1;
        } else {
            p_r->cut = 1;
        }
    } else if (p_left <= DICT_READ) {
        p_r->text = p_r->take = p_left; /* the last line, without a newline */
    } else {
        p_r->cut = 1;
    }
    if (p_r->cut)
        p_r->text = p_r->take = DICT_READ;
}

/*
 * The read starting at p_t, p_left bytes before the end of what may be
 * read, and the split of its text, found in one scan of its bytes for
 * the newline, a NUL and the tabs, sixteen bytes at a time where p_left
 * allows; nothing is written to the bytes.  The read ends as readend
 * says.  Its text ends at a NUL in it; a text beginning with '#' is a
 * comment; an entry's key ends at its first tab at position 1 or later,
 * its replacement at the next tab or the text's end, and what follows a
 * second tab is its annotation.  Sets *p_r;
 * returns 1 for an entry (*p_f set), 0 for a comment, -1 for a malformed
 * text.
 */
static inline __attribute__((always_inline)) int dictread(const unsigned char *p_t, size_t p_left, ST_READ *p_r,
                                                         ST_FIELDS *p_f)
{
    size_t win = p_left < DICT_LINE ? p_left : (size_t)DICT_LINE;
    size_t lf = win, nul = win, tab1 = win, tab2 = win; /* win: none */
    for (size_t i = 0; i < win && lf == win; i += 16) {
        /* the bytes i .. i + 15 that are a newline, a NUL or a tab */
        unsigned m;
#ifdef __SSE2__
        if (i + 16 <= p_left) {
            __m128i v = _mm_loadu_si128((const __m128i *)(const void *)(p_t + i));
            __m128i x = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()),
                                                  _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))));
            m = (unsigned)_mm_movemask_epi8(x);
        } else
#endif
        {
            m = 0;
            for (size_t j = 0; j < 16 && i + j < p_left; j++) {
                unsigned char c = p_t[i + j];
                m |= (unsigned)(c == '\n' || c == 0 || c == '\t') << j;
            }
        }
        if (win - i < 16)
            m &= (1u << (win - i)) - 1;
        for (; m != 0; m &= m - 1) {
            size_t at = i + (size_t)__builtin_ctz(m);
            unsigned char c = p_t[at];
            if (c == '\n') {
                lf = at;
                break;
            }
            if (c == 0) {
                if (nul == win)
                    nul = at;
            } else if (at >= 1 && tab2 == win) { /* a tab at byte 0 is the key's */
                if (tab1 == win)
                    tab1 = at;
                else
                    tab2 = at;
            }
        }
    }

    readend(p_t, p_left, lf, p_r);

    size_t len = nul < p_r->text ? nul : p_r->text;
    if (len > 0 && p_t[0] == '#')
        return 0;
    if (tab1 >= len)
        return -1;
    p_f->len = len;
    p_f->keylen = tab1;
    p_f->annot = tab2 < len;
    p_f->tab2 = tab2 < len ? tab2 : len;
    return 1;
}

/* The reads of at most 1023 bytes that the p_len bytes at p_b take. */
static long countreads(const unsigned char *p_b, size_t p_len)
{
    long n = 0;
    for (size_t at = 0; at < p_len; n++) {
        size_t left = p_len - at;
        const void *lf = memchr(p_b + at, '\n', left < DICT_LINE ? left : (size_t)DICT_LINE);
        ST_READ r;
        readend(p_b + at, left, lf != nullptr ? (size_t)((const unsigned char *)lf - (p_b + at)) : left, &r);
        at += r.take;
    }
    return n;
}

long countlines(const char *p_path)
{
    size_t len;
    int failed;
    unsigned char *b = readwhole(p_path, &len, &failed);
    if (b == nullptr)
        return -1;
    long n = countreads(b, len);
    free(b);
    return n;
}

ST_DICT **g_dicts;
static uint32_t s_dictcnt; /* numbers given, 0 included */
static uint32_t s_dictroom;

/* A place in g_dicts for one more dictionary: 0, or -1 when none can be
 * had.  The table lives as long as the process, like the numbers it
 * gives out, so it is mapped whole pages of its own rather than taken
 * from the heap, and grows by doubling. */
static int dictplace(void)
{
    enum { FIRST_DICTS = 512 }; /* one page of pointers */
    if (s_dictcnt < s_dictroom)
        return 0;
    uint32_t room = s_dictroom == 0 ? (uint32_t)FIRST_DICTS : s_dictroom * 2;
    if (room <= s_dictroom)
        return -1;
    void *m = mmap(nullptr, room * sizeof *g_dicts, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        return -1;
    ST_DICT **t = (ST_DICT **)m;
    if (s_dictcnt == 0)
        t[s_dictcnt++] = nullptr;
    else
        memcpy(t, g_dicts, s_dictcnt * sizeof *t);
    if (g_dicts != nullptr)
        munmap(g_dicts, s_dictroom * sizeof *g_dicts);
    g_dicts = t;
    s_dictroom = room;
    return 0;
}

ST_DICT *newdict(size_t p_cnt)
{
    enum { LINE = 64 };
    if (dictplace() < 0)
        return nullptr;
    if (p_cnt > (SIZE_MAX - sizeof(ST_DICT) - LINE) / sizeof(ST_ENTRY)) {
        errno = ENOMEM;
        return nullptr;
    }
    size_t size = LINE + sizeof(ST_DICT) + p_cnt * sizeof(ST_ENTRY);
    /* the search reads entries at random: fewer page-table walks, and a
     * large block on huge-page bounds is backed by huge pages whole */
    enum { HUGE_BLOCK = 8 << 20 };
    unsigned char *b = (unsigned char *)(size >= HUGE_BLOCK ? hugeblock(size) : malloc(size));
    if (b == nullptr)
        return nullptr;
    if (size < HUGE_BLOCK)
        askhugepages(b, size);
    /* the header is a multiple of 8 bytes long, so it stays aligned too */
    uintptr_t at = ((uintptr_t)b + sizeof(ST_DICT) + LINE - 1) / LINE * LINE - sizeof(ST_DICT);
    ST_DICT *d = (ST_DICT *)(void *)(b + (at - (uintptr_t)b));
    memset(d, 0, sizeof *d);
    d->entries = (ST_ENTRY *)(d + 1);
    d->no = s_dictcnt;
    g_dicts[s_dictcnt++] = d;
    return d;
}

static void nofile(const char *p_path)
{
    errmsg("sorvik: ", p_path, ": No such file or directory\n", (const char *)nullptr);
}

/* The message for a file that readwhole could not read. */
static void unreadable(const char *p_path, int p_failed)
{
    if (p_failed == 0)
        nofile(p_path);
    else if (p_failed == 1)
        errmsg("sorvik: ", p_path, ": ", strerror(errno), "\n", (const char *)nullptr);
    else
        errperror("malloc");
}

/* The tabs of the text p_t split as p_f says made NULs, so that each
 * field ends at one. */
static void endfields(unsigned char *p_t, const ST_FIELDS *p_f)
{
    p_t[p_f->keylen] = 0;
    if (p_f->annot)
        p_t[p_f->tab2] = 0;
}

/* Fills p_e from the text p_t split as p_f says, its tabs made NULs. */
static void fillfields(ST_ENTRY *p_e, unsigned char *p_t, const ST_FIELDS *p_f)
{
    endfields(p_t, p_f);
    p_e->key = p_t;
    p_e->keylen = (uint32_t)p_f->keylen;
    p_e->repllen = (uint32_t)(p_f->tab2 - p_f->keylen - 1);
    p_e->annot = (uint32_t)p_f->annot;
    p_e->duprank = 0;
}

/* ---- the load on several threads ---- */

enum {
    CHUNKS = 64,          /* parts of the file parsed on their own */
    FILL_PARTS = 64,      /* parts of the entries filled on their own */
    FILL_AHEAD = 16,      /* entries fetched ahead of the fill */
};

/* One entry as the parse leaves it, until the entries are filled in
 * sorted order: where its text starts in the file, and LINE_ANNOT when
 * it has a second tab.  Its lengths are read again from the text, whose
 * fields end at NULs. */
typedef uint32_t ST_LINE;
enum : uint32_t {
    LINE_ANNOT = 0x80000000u,
    LINE_OFF = 0x7FFFFFFFu, /* the file bytes the short records can name */
};

/* A part of the file that starts where a read starts: at the file's
 * start or right after a newline. */
struct ST_CHUNK {
    size_t from;
    size_t to;
    long reads;  /* reads it takes */
    long count;  /* entries in it */
    long first;  /* index of its first entry */
    int flawed;  /* 1: a read cut for its length, or a malformed line */
    uint32_t keys[256]; /* stage 1: its keys beginning with each byte; stage 2: where the next one's record goes */
};

/* The work of the loading threads. */
struct ST_LOADCREW {
    ST_DICT *dict;
    unsigned char *b;    /* the file, and a NUL */
    size_t len;
    ST_CHUNK chunk[CHUNKS];
    int cnt;
    int stage;           /* 1: count, 2: parse, 3: invert the order, 4: fill the entries */
    ST_SORTKEY *rec;     /* stage 2: each entry's key, in its first byte's group; null: entries in file order */
    ST_LINE *line;       /* stage 2: each entry's fields, when rec is set */
    const int32_t *order; /* stage 3: the entry each position takes */
    int32_t *at;          /* stage 4: the position each entry takes */
    long count;
};

/* Stage 1 counts a chunk's reads and entries, touching nothing; stage 2
 * parses it, its texts' tabs and newlines made NULs. */
static void parsechunk(ST_LOADCREW *p_w, ST_CHUNK *p_c)
{
    unsigned char *b = p_w->b;
    long k = p_c->first;
    for (size_t at = p_c->from; at < p_c->to;) {
        unsigned char *t = b + at;
        ST_READ rd;
        ST_FIELDS f;
        /* the vector loads stay inside the chunk: the next one's NULs
         * are being written by another thread */
        int r = dictread(t, p_c->to - at, &rd, &f);
        at += rd.take;
        if (p_w->stage == 1) {
            p_c->reads++;
            p_c->count += r > 0;
            if (r > 0)
                p_c->keys[t[0]]++;
            if (rd.cut || r < 0)
                p_c->flawed = 1;
            continue;
        }
        if (r <= 0)
            continue;
        t[rd.text] = 0;
        if (p_w->rec == nullptr) {
            fillfields(&p_w->dict->entries[k++], t, &f);
            continue;
        }
        endfields(t, &f);
        /* the records go straight into their first byte's group */
        sortkey(&p_w->rec[p_c->keys[t[0]]++], t, (uint32_t)(t - b), (uint32_t)k);
        p_w->line[k] = (uint32_t)(t - b) | (f.annot ? (uint32_t)LINE_ANNOT : 0u);
        k++;
    }
}

/* The bytes before the first NUL at p_t, which lies before p_end: sixteen
 * bytes at a time while they lie before p_end. */
static size_t textlen(const unsigned char *p_t, const unsigned char *p_end)
{
    size_t n = 0;
#ifdef __SSE2__
    for (; p_t + n + 16 <= p_end; n += 16) {
        __m128i v = _mm_loadu_si128((const __m128i *)(const void *)(p_t + n));
        unsigned m = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()));
        if (m != 0)
            return n + (size_t)__builtin_ctz(m);
    }
#else
    (void)p_end;
#endif
    return n + strlen((const char *)p_t + n);
}

/* Stage 3 notes the position of each entry of positions p_lo .. p_hi -
 * 1; stage 4 fills the entries p_lo .. p_hi - 1 of the file, in file
 * order, so that their texts are read one after another as their
 * lengths are measured. */
static void fillpart(ST_LOADCREW *p_w, long p_lo, long p_hi)
{
    if (p_w->stage == 3) {
        for (long j = p_lo; j < p_hi; j++)
            p_w->at[p_w->order[j]] = (int32_t)j;
        return;
    }
    ST_ENTRY *e = p_w->dict->entries;
    const unsigned char *end = p_w->b + p_w->len + 1;
    for (long k = p_lo; k < p_hi; k++) {
        /* the entries are written at random: fetched ahead */
        if (k + FILL_AHEAD < p_hi)
            __builtin_prefetch(&e[p_w->at[k + FILL_AHEAD]], 1);
        ST_LINE l = p_w->line[k];
        ST_ENTRY *x = &e[p_w->at[k]];
        x->key = p_w->b + (l & LINE_OFF);
        size_t keylen = textlen(x->key, end);
        x->keylen = (uint32_t)keylen;
        x->repllen = (uint32_t)textlen(x->key + keylen + 1, end);
        x->annot = (l & LINE_ANNOT) != 0;
        x->duprank = 0;
    }
}

/* Stages 1 and 2: chunk p_i. */
static void chunkpart(void *p_arg, int p_i)
{
    ST_LOADCREW *w = (ST_LOADCREW *)p_arg;
    parsechunk(w, &w->chunk[p_i]);
}

/* Stages 3 and 4: part p_i of FILL_PARTS of the entries. */
static void entrypart(void *p_arg, int p_i)
{
    ST_LOADCREW *w = (ST_LOADCREW *)p_arg;
    fillpart(w, w->count * p_i / FILL_PARTS, w->count * (p_i + 1) / FILL_PARTS);
}

static void runload(ST_LOADCREW *p_w, int p_stage, int p_threads)
{
    p_w->stage = p_stage;
    if (p_stage >= 3)
        runparts(p_threads, FILL_PARTS, entrypart, p_w);
    else
        runparts(p_threads, p_w->cnt, chunkpart, p_w);
}

/*
 * The load of a large file without the maximum-entries setting, on
 * several threads: the file is cut into chunks at newlines, where reads
 * start, and the chunks' reads and entries are counted, then parsed,
 * each chunk's entries numbered on from the previous ones'.  With the
 * presorted setting the parse fills the entries; else it leaves each
 * entry's fields in a short record and its sort key in its first
 * byte's group, the keys are sorted (sortkeys) and the entries
 * filled in their sorted positions.  The short records are
 * kept at the end of the entries' block, where no entry is yet, while
 * the sort needs its scratch whole, then moved into the room the sort
 * leaves free: no memory beyond the entries and the scratch.  The
 * dictionary is the one the one-thread load gives.  Returns 1 with *p_d
 * set, or 0 with the file untouched when it needs the one-thread load (a
 * read cut for its length, a malformed line to report, fewer than two
 * entries, keys the fast sort does not take, memory that cannot be had);
 * *p_d is then null or an empty dictionary with room for every read, for
 * that load to fill.  Writes no message.
 */
static int crewload(const char *p_path, unsigned char *p_b, size_t p_len, ST_DICT **p_d)
{
    ST_LOADCREW *w = (ST_LOADCREW *)calloc(1, sizeof *w);
    if (w == nullptr)
        return 0;
    w->b = p_b;
    w->len = p_len;
    size_t at = 0;
    for (int k = 1; k <= CHUNKS && at < p_len; k++) {
        size_t to = p_len;
        if (k < CHUNKS) {
            to = p_len / CHUNKS * (size_t)k;
            if (to < at)
                continue;
            const unsigned char *lf = (const unsigned char *)memchr(p_b + to, '\n', p_len - to);
            to = lf != nullptr ? (size_t)(lf - p_b) + 1 : p_len;
        }
        w->chunk[w->cnt].from = at;
        w->chunk[w->cnt++].to = to;
        at = to;
    }
    int threads = tablethreads();
    runload(w, 1, threads);
    long reads = 0, count = 0;
    int flawed = 0;
    for (int i = 0; i < w->cnt; i++) {
        w->chunk[i].first = count;
        reads += w->chunk[i].reads;
        count += w->chunk[i].count;
        flawed |= w->chunk[i].flawed;
    }
    size_t room = g_opts.presorted ? 0 : keysroom(count);
    if (flawed || count < 2 || (room == 0 && !g_opts.presorted)) {
        free(w);
        return 0;
    }
    /* without the memory for the sort keys the one-thread load may still
     * do: it is given the dictionary made here, which has its size */
    ST_DICT *d = newdict((size_t)reads);
    *p_d = d;
    char *name = d != nullptr ? strdup(p_path) : nullptr;
    void *scratch = name != nullptr && room != 0 ? malloc(room) : nullptr;
    if (name == nullptr || (room != 0 && scratch == nullptr)) {
        free(name);
        free(w);
        return 0;
    }
    if (notetext(d, p_b, p_len + 1) < 0) {
        free(name);
        free(scratch);
        free(w);
        return 0;
    }
    d->name = name;
    d->reserved = 0;
    d->count = (int32_t)count;
    w->dict = d;
    w->rec = (ST_SORTKEY *)scratch;
    w->count = count;
    if (scratch != nullptr)
        w->line = (ST_LINE *)(void *)((unsigned char *)(d->entries + reads) - (size_t)count * sizeof(ST_LINE));
    /* the groups of first bytes, each one's records chunk after chunk */
    size_t groupend[256];
    uint32_t next = 0;
    for (int c = 0; c < 256; c++) {
        for (int i = 0; i < w->cnt; i++) {
            uint32_t n = w->chunk[i].keys[c];
            w->chunk[i].keys[c] = next;
            next += n;
        }
        groupend[c] = next;
    }
    runload(w, 2, threads);
    if (scratch != nullptr) {
        ST_KEYSRC where = {(uintptr_t)p_b, nullptr};
        w->order = sortkeys(scratch, count, groupend, &where);
        static_assert(sizeof(ST_ENTRY) >= sizeof(ST_LINE) &&
                          SORT_KEEP + sizeof(ST_LINE) + sizeof(int32_t) <= sizeof(ST_SORTKEY) + sizeof(int32_t),
                      "room for the short records and the positions");
        ST_LINE *keep = (ST_LINE *)(void *)((unsigned char *)scratch + SORT_KEEP * (size_t)count);
        memcpy(keep, w->line, (size_t)count * sizeof *keep);
        w->line = keep;
        w->at = (int32_t *)(void *)(keep + count);
        /* the fill needs only the short records and each one's position:
         * the rest of the scratch goes back before the entries are
         * written, the order as soon as the positions are known */
        unsigned char *s = (unsigned char *)scratch;
        releasepages(s, (size_t)((unsigned char *)w->order - s));
        unsigned char *end = (unsigned char *)(w->at + count);
        releasepages(end, (size_t)(s + room - end));
        runload(w, 3, threads);
        releasepages((void *)w->order, (size_t)count * sizeof *w->order);
        runload(w, 4, threads);
    }
    free(scratch);
    free(w);
    *p_d = d;
    return 1;
}

/*
 * The file is read once, whole, into one block, and the entries' texts
 * stay in it: each read's newline (or the byte after the file's end)
 * becomes the NUL after its text.  Only a read cut for its length has
 * no such byte of its own; its text is copied out.  The capacity, when
 * the maximum-entries setting does not give it, is the reads counted
 * over the same bytes.
 */
ST_DICT *loaddict(const char *p_path)
{
    ST_DICT *d = nullptr;
    if (g_opts.maxent != 0 && (d = newdict((size_t)g_opts.maxent)) == nullptr) {
        errperror("malloc");
        return nullptr;
    }
    size_t len;
    int failed;
    unsigned char *b = readwhole(p_path, &len, &failed);
    if (b == nullptr) {
        unreadable(p_path, failed);
        return nullptr;
    }
    /* a UTF-8 editor's byte order mark is no part of the first key */
    size_t bom = g_opts.utf8 && len >= 3 && memcmp(b, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    /* the encoding check counts the bytes as the file holds them, before
     * the parse writes into them; its verdict comes after the load's
     * own messages */
    ST_ENCCHECK enc;
    encbegin(&enc, p_path);
    encfeed(&enc, b + bom, len - bom, 1);
    if (g_opts.maxent == 0 && len - bom >= CREW_LOAD_BYTES && len - bom <= LINE_OFF) {
        if (crewload(p_path, b + bom, len - bom, &d) > 0) {
            encdone(&enc);
            return d;
        }
    }
    long reads = countreads(b + bom, len - bom);
    long cap = g_opts.maxent != 0 ? g_opts.maxent : reads;
    if (d == nullptr)
        d = newdict((size_t)cap);
    char *name = d != nullptr ? strdup(p_path) : nullptr;
    /* the sort's scratch comes with the entries: no sort can fail later */
    size_t room = g_opts.presorted ? 0 : sortroom(cap < reads ? cap : reads);
    void *scratch = room != 0 && name != nullptr ? malloc(room) : nullptr;
    if (name == nullptr || (room != 0 && scratch == nullptr)) {
        errperror("malloc");
        return nullptr;
    }
    d->name = name;
    d->reserved = 0;
    /* every dictionary's copied texts start in a block of their own */
    s_textleft = 0;

    long count = 0;
    size_t at = bom;
    while (count < cap && at < len) {
        unsigned char *t = b + at;
        ST_READ rd;
        ST_FIELDS f;
        int r = dictread(t, len - at, &rd, &f);
        if (rd.cut) {
            /* room for every cut read left: a NUL for each DICT_READ bytes */
            size_t left = len - at;
            unsigned char *c = textroom(d, rd.text + 1, left + left / DICT_READ + 1);
            if (c == nullptr) {
                errperror("malloc");
                return nullptr;
            }
            memcpy(c, t, rd.text);
            t = c;
        }
        t[rd.text] = 0;
        at += rd.take;
        if (r < 0)
            errmsg(">> ", (char *)t, "\n", (const char *)nullptr);
        if (r > 0)
            fillfields(&d->entries[count++], t, &f);
    }
    d->count = (int32_t)count;
    if (count == 0) {
        free(b); /* no entry points into it */
    } else if (notetext(d, b, len + 1) < 0) {
        errperror("malloc");
        return nullptr;
    }
    if (count != 0 && !g_opts.presorted)
        sortwith(d->entries, count, scratch);
    free(scratch);
    encdone(&enc);
    return d;
}
