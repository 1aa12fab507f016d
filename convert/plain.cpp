/*
 * The plain converter and the line filter of plain mode.  The line and
 * output areas are fixed and reused for every line; no write goes past
 * either, however much a line grows.
 */
#include "convert/convert.h"

#include <string.h>

static unsigned char s_line[LINE_AREA];
static unsigned char s_outarea[OUT_AREA];

int putout(unsigned char *p_out, int *p_o, const unsigned char *p_src, int p_n)
{
    if (*p_o + p_n > OUT_AREA) {
        if (writeout(p_out, (size_t)*p_o) < 0)
            return -1;
        *p_o = 0;
        if (p_n > OUT_AREA)
            return writeout(p_src, (size_t)p_n);
    }
    memcpy(p_out + *p_o, p_src, (size_t)p_n);
    *p_o += p_n;
    return 0;
}

int convplain(unsigned char *p_out, const unsigned char *p_text, int p_len)
{
    int i = 0;
    int o = 0;
    while (i < p_len) {
        ST_ENTRY *e = searchdict(g_active, p_text + i, p_len - i);
        if (e != nullptr) {
            if (putout(p_out, &o, e->repl, e->repllen) < 0)
                return -1;
            i += e->keylen;
            continue;
        }
        /* a lead byte takes its trail byte along, unless it ends the text */
        int n = is_sjis_lead(p_text[i]) && i + 1 < p_len ? 2 : 1;
        if (putout(p_out, &o, p_text + i, n) < 0)
            return -1;
        i += n;
    }
    return o;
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
