/*
 * The plain converter and the line filter of plain mode.  The line and
 * output areas are fixed and reused for every line; no write goes past
 * either, however much a line grows.
 */
#include "convert/convert.h"

#include <string.h>

static unsigned char s_line[LINE_AREA];
static unsigned char s_outarea[OUT_AREA];

int putoutfull(unsigned char *p_out, int *p_o, const unsigned char *p_src, int p_n)
{
    if (writeout(p_out, (size_t)*p_o) < 0)
        return -1;
    *p_o = 0;
    if (p_n > OUT_AREA)
        return writeout(p_src, (size_t)p_n);
    memcpy(p_out, p_src, (size_t)p_n);
    *p_o = p_n;
    return 0;
}

/* Runs of eight ASCII bytes that no key begins with go in one step. */
int skipahead(const unsigned char *p_skip, const unsigned char *p_text, int p_i, int p_len)
{
    int i = p_i;
    for (;;) {
        while (i + 8 <= p_len) {
            uint64_t w;
            memcpy(&w, p_text + i, 8);
            if ((w & 0x8080808080808080ull) != 0)
                break;
            const unsigned char *t = p_text + i;
            if ((p_skip[t[0]] & p_skip[t[1]] & p_skip[t[2]] & p_skip[t[3]] & p_skip[t[4]] & p_skip[t[5]] &
                 p_skip[t[6]] & p_skip[t[7]]) == 0)
                break;
            i += 8;
        }
        if (i >= p_len || p_skip[p_text[i]] == 0)
            return i;
        i += p_skip[p_text[i]];
    }
}

/*
 * The loop both converters share: unchanged runs are put out whole, and
 * each replacement goes out bare or, with p_marked, in the markup the
 * settings ask for (a word that stays itself never gets any).
 */
int convtext(unsigned char *p_out, const unsigned char *p_text, int p_len, int p_marked)
{
    const unsigned char *skip = g_active->skip;
    int i = 0;
    int o = 0;
    int run = 0; /* start of the bytes copied unchanged but not yet put out */
    for (;;) {
        i = skipahead(skip, p_text, i, p_len);
        if (i >= p_len)
            break;
        ST_ENTRY *e = searchdict(g_active, p_text + i, p_len - i);
        if (e == nullptr) {
            /* a lead byte takes its trail byte along, unless it ends the text */
            i += is_sjis_lead(p_text[i]) && i + 1 < p_len ? 2 : 1;
            continue;
        }
        if (i > run && putout(p_out, &o, p_text + run, i - run) < 0)
            return -1;
        if (p_marked && !(e->repllen == e->keylen && memcmp(e->repl, e->key, (size_t)e->keylen) == 0)) {
            if (putmarked(p_out, &o, e) < 0)
                return -1;
        } else if (putout(p_out, &o, e->repl, e->repllen) < 0) {
            return -1;
        }
        i += e->keylen;
        run = i;
    }
    /* a lead byte ending the text was stepped over as two bytes */
    if (i > p_len)
        i = p_len;
    if (i > run && putout(p_out, &o, p_text + run, i - run) < 0)
        return -1;
    return o;
}

int convplain(unsigned char *p_out, const unsigned char *p_text, int p_len)
{
    return convtext(p_out, p_text, p_len, 0);
}

int filterstream(ST_STREAM *p_s)
{
    if (g_opts.html)
        return filterhtml(p_s);
    int n;
    while ((n = readline(p_s, s_line, LINE_AREA)) > 0) {
        int o = convplain(s_outarea, s_line, n);
        if (o < 0 || writeout(s_outarea, (size_t)o) < 0)
            return -1;
    }
    return 0;
}
