/*
 * Reads a dictionary file: one rule a line, key TAB replacement [TAB
 * annotation].  A malformed line is reported and skipped; loading never
 * stops for one.  The lines' texts are laid out one after another in
 * large blocks.  Nothing allocated here is freed.
 */
#include "dict/dict.h"
#include "common/common.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

enum {
    DICT_LINE = 1024,          /* one read: at most 1023 bytes and a NUL */
    DICT_READ = DICT_LINE - 1, /* bytes of one read, its newline included */
    TEXT_BLOCK = 1 << 20,      /* largest block for texts copied out of the file */
};

/* The block the next copied text goes into, and the bytes left in it;
 * each load starts a new one. */
static unsigned char *s_text;
static size_t s_textleft;

/* Room for p_n (at most DICT_LINE) bytes of text that is never freed, in
 * a block of at most TEXT_BLOCK bytes sized by p_need, what the rest of
 * the load may still ask for; null when no block can be had. */
static unsigned char *textroom(size_t p_n, size_t p_need)
{
    if (p_n > s_textleft) {
        size_t size = p_need < TEXT_BLOCK ? p_need : (size_t)TEXT_BLOCK;
        if (size < p_n)
            size = p_n;
        unsigned char *b = (unsigned char *)malloc(size);
        if (b == nullptr)
            return nullptr;
        s_text = b;
        s_textleft = size;
    }
    unsigned char *r = s_text;
    s_text += p_n;
    s_textleft -= p_n;
    return r;
}

/*
 * One read of the text stream over a file held in memory, as readline
 * with a DICT_LINE buffer gives it: the read starting at p_b (p_left
 * bytes to the end) ends after a newline (LF, or CR LF counted as one
 * byte) or after DICT_READ bytes.  Sets *p_text to the bytes before the
 * newline and gives the raw bytes the read takes.  *p_cut is 1 when the
 * read ends for its length, so that the next read starts right after it.
 */
static size_t nextread(const unsigned char *p_b, size_t p_left, size_t *p_text, int *p_cut)
{
    size_t win = p_left < DICT_LINE ? p_left : (size_t)DICT_LINE;
    const unsigned char *lf = (const unsigned char *)memchr(p_b, '\n', win);
    *p_cut = 0;
    if (lf != nullptr) {
        size_t k = (size_t)(lf - p_b);
        int cr = k > 0 && p_b[k - 1] == '\r';
        /* the newline counts one byte, CR LF included */
        if (k + (cr ? 0 : 1) <= DICT_READ) {
            *p_text = cr ? k - 1 : k;
            return k + 1;
        }
    } else if (p_left <= DICT_READ) {
        *p_text = p_left; /* the last line, without a newline */
        return p_left;
    }
    *p_cut = 1;
    *p_text = DICT_READ;
    return DICT_READ;
}

/* The reads of at most 1023 bytes that the p_len bytes at p_b take. */
static long countreads(const unsigned char *p_b, size_t p_len)
{
    long n = 0;
    size_t text;
    int cut;
    for (size_t at = 0; at < p_len; n++)
        at += nextread(p_b + at, p_len - at, &text, &cut);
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

ST_DICT *newdict(size_t p_cnt)
{
    enum { LINE = 64 };
    if (p_cnt > (SIZE_MAX - sizeof(ST_DICT) - LINE) / sizeof(ST_ENTRY)) {
        errno = ENOMEM;
        return nullptr;
    }
    size_t size = LINE + sizeof(ST_DICT) + p_cnt * sizeof(ST_ENTRY);
    unsigned char *b = (unsigned char *)malloc(size);
    if (b == nullptr)
        return nullptr;
    /* the search reads entries at random: fewer page-table walks */
    askhugepages(b, size);
    /* the header is a multiple of 8 bytes long, so it stays aligned too */
    uintptr_t at = ((uintptr_t)b + sizeof(ST_DICT) + LINE - 1) / LINE * LINE - sizeof(ST_DICT);
    ST_DICT *d = (ST_DICT *)(void *)(b + (at - (uintptr_t)b));
    memset(d, 0, sizeof *d);
    d->entries = (ST_ENTRY *)(d + 1);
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

/*
 * Fills p_e from the text p_t of one read, p_len bytes up to its newline
 * with a NUL after them, which the entry keeps: its tabs become NULs.
 * Returns 1 for an entry, 0 for a comment or a malformed line (reported
 * here).
 */
static int parsetext(ST_DICT *p_dict, ST_ENTRY *p_e, unsigned char *p_t, size_t p_len)
{
    /* a NUL ends the text */
    const unsigned char *nul = (const unsigned char *)memchr(p_t, 0, p_len);
    if (nul != nullptr)
        p_len = (size_t)(nul - p_t);
    if (p_t[0] == '#')
        return 0;
    unsigned char *tab = p_len >= 2 ? (unsigned char *)memchr(p_t + 1, '\t', p_len - 1) : nullptr;
    if (tab == nullptr) {
        errmsg(">> ", (char *)p_t, "\n", (const char *)nullptr);
        return 0;
    }
    size_t keylen = (size_t)(tab - p_t);
    unsigned char *repl = tab + 1;
    *tab = 0;
    unsigned char *tab2 = (unsigned char *)memchr(repl, '\t', p_len - keylen - 1);
    p_e->dict = p_dict;
    p_e->key = p_t;
    p_e->keylen = (int32_t)keylen;
    p_e->repl = repl;
    if (tab2 != nullptr) {
        *tab2 = 0;
        p_e->repllen = (int32_t)(tab2 - repl);
        p_e->annot = tab2 + 1;
        p_e->annotlen = (int32_t)(p_t + p_len - (tab2 + 1));
    } else {
        p_e->repllen = (int32_t)(p_t + p_len - repl);
        p_e->annot = nullptr;
        p_e->annotlen = 0;
    }
    p_e->duprank = 0;
    p_e->lastidx = (int32_t)keylen - 1;
    p_e->lastbyte = p_t[keylen - 1];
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
    long reads = countreads(b, len);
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
    size_t at = 0;
    while (count < cap && at < len) {
        size_t text;
        int cut;
        unsigned char *t = b + at;
        size_t take = nextread(t, len - at, &text, &cut);
        if (cut) {
            /* room for every cut read left: a NUL for each DICT_READ bytes */
            size_t left = len - at;
            unsigned char *c = textroom(text + 1, left + left / DICT_READ + 1);
            if (c == nullptr) {
                errperror("malloc");
                return nullptr;
            }
            memcpy(c, t, text);
            t = c;
        }
        t[text] = 0;
        at += take;
        count += parsetext(d, &d->entries[count], t, text);
    }
    d->count = (int32_t)count;
    if (count == 0)
        free(b); /* no entry points into it */
    if (count != 0 && !g_opts.presorted)
        sortwith(d->entries, count, scratch);
    free(scratch);
    return d;
}
