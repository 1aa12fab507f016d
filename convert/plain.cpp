/*
 * The line filter of plain mode: every read of a stream goes through
 * convplain and out to standard output, or for a regular file on several
 * threads (blocks.cpp).  With the HTML setting on the stream goes to the
 * HTML filter instead, or to the blocks as a page.  Both areas are fixed,
 * shared with the HTML filter (out.h) and reused for every line.
 */
#include "convert/html.h"
#include "convert/convert.h"
#include "convert/out.h"

#include <sys/stat.h>

enum { SPAN_PAUSE = 64 }; /* reads through the line area after a line with a CR */

int filterstream(ST_STREAM *p_s)
{
    /* a -U run reads its text as it is: no CR LF or 0x1A rule */
    p_s->raw = g_opts.utf8;
    /* a pipe keeps the one-thread reads, so its output never waits for
     * more input than one line */
    struct stat st;
    if (g_opts.threads > 1 && fstat(p_s->fd, &st) == 0 && S_ISREG(st.st_mode)) {
        int r = filterblocks(p_s, g_opts.threads);
        if (r <= 0)
            return r;
    }
    if (g_opts.html)
        return filterhtml(p_s);
    /* whole lines are converted where the stream's buffer holds them,
     * many at once: no key holds a newline, so they convert as they
     * would one by one; the rest goes through the line area */
    int pause = 0; /* reads still to go through the line area before a span is tried */
    for (;;) {
        unsigned char *t = g_filterline;
        int n = 0;
        if (pause > 0)
            pause--;
        else if ((n = readspan(p_s, &t, LINE_AREA - 1)) < 0)
            /* a line with a CR (a text of CR LF lines) would have every
             * line looked at twice: the next ones go straight to the area */
            pause = SPAN_PAUSE;
        if (n <= 0) {
            n = readline(p_s, g_filterline, LINE_AREA);
            t = g_filterline;
        }
        if (n == 0)
            break;
        int o = convplain(g_filterout, t, n);
        if (o < 0 || writeout(g_filterout, (size_t)o) < 0)
            return -1;
    }
    return 0;
}
