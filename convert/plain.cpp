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
    int pause = 0;
    int n;
    unsigned char *t;
    while ((n = readnext(p_s, &t, &pause)) > 0) {
        int o = convplain(g_filterout, t, n);
        if (o < 0 || writeout(g_filterout, (size_t)o) < 0)
            return -1;
    }
    return 0;
}
