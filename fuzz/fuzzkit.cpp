/*
 * Running the filter's code on one fuzz input: the filter over a memory
 * file with standard output captured, and the checks of loaded entries.
 * Every failure of the machinery itself aborts.
 */
#include "fuzzkit.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

void fuzzfail(const char *p_what)
{
    fprintf(stderr, "property failed: %s\n", p_what);
    abort();
}

static unsigned char s_inarea[LINE_AREA];
static unsigned char s_stdout[LINE_AREA];

std::string runfilter(const std::string &p_stream, uint32_t p_seed)
{
    ST_MEMFILE f;
    memfile(&f, p_stream);
    ST_STREAM s;
    if (openstream(&s, f.path, s_inarea, LINE_AREA) < 0)
        fuzzfail("openstream on a readable file");
    seedrand(p_seed);
    ST_CAPTURE c;
    capturebegin(&c, 1);
    setoutbuf(s_stdout, LINE_AREA);
    int r = filterstream(&s);
    int fr = flushout();
    std::string out = captureend(&c);
    closestream(&s);
    memfileclose(&f);
    if (r != 0 || fr != 0)
        fuzzfail("filterstream or flushout failed");
    return out;
}

std::string runblocks(const std::string &p_stream, uint32_t p_seed)
{
    g_opts.threads = 3;
    setblockarea(LINE_AREA + 4 + (int)(p_seed % 256) * 4);
    std::string out = runfilter(p_stream, p_seed);
    setblockarea(0);
    g_opts.threads = g_optsdefault.threads;
    return out;
}

/* p_n bytes at p_text equal p_want and followed by a NUL. */
static int sametext(const unsigned char *p_text, int32_t p_n, const std::string &p_want)
{
    return p_n == (int32_t)p_want.size() && memcmp(p_text, p_want.data(), p_want.size()) == 0 &&
           p_text[p_n] == 0;
}

int sameentry(const ST_DICT *p_dict, const ST_ENTRY *p_e, const ST_MODELENTRY *p_m)
{
    if (entrydict(p_e) != p_dict || !sametext(p_e->key, p_e->keylen, p_m->key) ||
        !sametext(entryrepl(p_e), p_e->repllen, p_m->repl))
        return 0;
    if ((entryannot(p_e) != nullptr) != (p_m->hasannot != 0))
        return 0;
    return entryannot(p_e) == nullptr || sametext(entryannot(p_e), entryannotlen(p_e), p_m->annot);
}

int keysorted(const ST_DICT *p_dict)
{
    for (int32_t i = 1; i < p_dict->count; i++)
        if (strcmp((const char *)p_dict->entries[i - 1].key, (const char *)p_dict->entries[i].key) > 0)
            return 0;
    return 1;
}

int fuzzbegin(const uint8_t *p_data, size_t p_size, ST_FUZZIN *p_in, ST_MODELDICT *p_model)
{
    if (splitinput(p_data, p_size, p_in) < 0)
        return -1;
    corebegin();
    ST_DICT *d = loadtemp(p_in->dict);
    if (d == nullptr)
        fuzzfail("loaddict failed on a readable file");
    /* the skip table follows the run's character rule */
    g_opts.utf8 = p_in->chars == CHARS_UTF8;
    indexdict(d);
    g_active = d;
    modeldictof(p_model, d);
    return 0;
}

void fuzzend(void)
{
    g_active = nullptr;
    /* the blocks' threads and memory go with the rest */
    endblocks();
    corerelease();
}
