/*
 * The one-thread filters' reads and areas, and the output area's slow
 * path: what does not fit goes to standard output first, or on a thread
 * converting with holes to its block.  No byte is ever written past the
 * area's end.
 */
#include "convert/out.h"
#include "convert/convert.h"

#include <string.h>

unsigned char g_filterline[LINE_AREA + FILTER_PAD];
unsigned char g_filterout[OUT_AREA];

enum { SPAN_PAUSE = 64 }; /* reads through the line area after a line with a CR */

static thread_local ST_HOLES *t_spill;

int readnext(ST_STREAM *p_s, unsigned char **p_text, int *p_pause)
{
    int n = 0;
    if (*p_pause > 0)
        (*p_pause)--;
    else if ((n = readspan(p_s, p_text, LINE_AREA - 1)) < 0)
        /* a line with a CR (a text of CR LF lines) would have every
         * line looked at twice: the next ones go straight to the area */
        *p_pause = SPAN_PAUSE;
    if (n > 0)
        return n;
    *p_text = g_filterline;
    return readline(p_s, g_filterline, LINE_AREA);
}

void setspill(ST_HOLES *p_h)
{
    t_spill = p_h;
}

int putoutfull(unsigned char *p_out, int *p_o, const unsigned char *p_src, int p_n)
{
    if (t_spill != nullptr)
        return spillout(t_spill, p_out, p_o, p_src, p_n);
    if (writeout(p_out, (size_t)*p_o) < 0)
        return -1;
    *p_o = 0;
    if (p_n > OUT_AREA)
        return writeout(p_src, (size_t)p_n);
    memcpy(p_out, p_src, (size_t)p_n);
    *p_o = p_n;
    return 0;
}
