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
    DICT_LINE = 1024,      /* one read: at most 1023 bytes and a NUL */
    DICT_AREA = 65536,     /* read buffer of a dictionary stream */
    TEXT_BLOCK = 1 << 20,  /* the lines' texts are laid out in blocks this large */
};

static unsigned char s_area[DICT_AREA];

/* The block the next line's text goes into, and the bytes left in it;
 * each load starts a new one. */
static unsigned char *s_text;
static size_t s_textleft;

/* Room for p_n (at most DICT_LINE) bytes of text that is never freed, or
 * null when no block can be had. */
static unsigned char *textroom(size_t p_n)
{
    if (p_n > s_textleft) {
        unsigned char *b = (unsigned char *)malloc(TEXT_BLOCK);
        if (b == nullptr)
            return nullptr;
        s_text = b;
        s_textleft = TEXT_BLOCK;
    }
    unsigned char *r = s_text;
    s_text += p_n;
    s_textleft -= p_n;
    return r;
}

long countlines(const char *p_path)
{
    ST_STREAM s;
    unsigned char line[DICT_LINE];
    if (openstream(&s, p_path, s_area, DICT_AREA) < 0)
        return -1;
    long n = 0;
    while (readline(&s, line, DICT_LINE) > 0)
        n++;
    closestream(&s);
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

/*
 * Fills p_e from one read.  Returns 1 for an entry, 0 for a comment or a
 * malformed line (reported here), -1 after the "malloc" message.
 */
static int parseline(ST_DICT *p_dict, ST_ENTRY *p_e, unsigned char *p_line)
{
    /* a NUL ends the text; the newline ending the read is not part of it */
    size_t len = strlen((char *)p_line);
    if (len > 0 && p_line[len - 1] == '\n')
        p_line[--len] = 0;
    if (p_line[0] == '#')
        return 0;
    unsigned char *tab = len >= 2 ? (unsigned char *)memchr(p_line + 1, '\t', len - 1) : nullptr;
    if (tab == nullptr) {
        errmsg(">> ", (char *)p_line, "\n", (const char *)nullptr);
        return 0;
    }
    unsigned char *text = textroom(len + 1);
    if (text == nullptr) {
        errperror("malloc");
        return -1;
    }
    memcpy(text, p_line, len + 1);
    size_t keylen = (size_t)(tab - p_line);
    unsigned char *repl = text + keylen + 1;
    text[keylen] = 0;
    unsigned char *tab2 = (unsigned char *)memchr(repl, '\t', len - keylen - 1);
    p_e->dict = p_dict;
    p_e->key = text;
    p_e->keylen = (int32_t)keylen;
    p_e->repl = repl;
    if (tab2 != nullptr) {
        *tab2 = 0;
        p_e->repllen = (int32_t)(tab2 - repl);
        p_e->annot = tab2 + 1;
        p_e->annotlen = (int32_t)(text + len - (tab2 + 1));
    } else {
        p_e->repllen = (int32_t)(text + len - repl);
        p_e->annot = nullptr;
        p_e->annotlen = 0;
    }
    p_e->duprank = 0;
    p_e->lastidx = (int32_t)keylen - 1;
    p_e->lastbyte = text[keylen - 1];
    return 1;
}

ST_DICT *loaddict(const char *p_path)
{
    long cap = g_opts.maxent != 0 ? g_opts.maxent : countlines(p_path);
    if (cap < 0) {
        nofile(p_path);
        return nullptr;
    }
    /* every dictionary's texts start in a block of their own: no block
     * holds the texts of two loads */
    s_textleft = 0;
    ST_DICT *d = newdict((size_t)cap);
    char *name = d != nullptr ? strdup(p_path) : nullptr;
    if (name == nullptr) {
        errperror("malloc");
        return nullptr;
    }
    d->name = name;
    d->reserved = 0;

    ST_STREAM s;
    if (openstream(&s, p_path, s_area, DICT_AREA) < 0) {
        nofile(p_path);
        return nullptr;
    }
    /* a UTF-8 editor's byte order mark is no part of the first key */
    if (g_opts.utf8)
        skipbom(&s);
    unsigned char line[DICT_LINE];
    long count = 0;
    while (count < cap && readline(&s, line, DICT_LINE) > 0) {
        int r = parseline(d, &d->entries[count], line);
        if (r < 0)
            return nullptr;
        count += r;
    }
    closestream(&s);
    d->count = (int32_t)count;
    if (count != 0 && !g_opts.presorted)
        (void)sortentries(d->entries, count);
    return d;
}
