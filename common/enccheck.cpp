/*
 * The encoding check's count and its two messages.  A UTF-8 sequence
 * counts only when it is well formed and whole inside the window; every
 * other high byte counts against UTF-8.  Nothing here changes a byte.
 */
#include "common/enccheck.h"
#include "common/common.h"

#include <string.h>

int g_encwrong;

void encbegin(ST_ENCCHECK *p_c, const char *p_name)
{
    memset(p_c, 0, sizeof *p_c);
    p_c->name = p_name;
}

/* Starts the sequence that the byte p_b begins, if it may begin one: the
 * bytes still wanted and the range of the next, as the table of
 * well-formed sequences has them. */
static void beginseq(ST_ENCCHECK *p_c, unsigned char p_b)
{
    uint8_t need = 0;
    uint8_t lo = 0x80;
    uint8_t hi = 0xBF;
    if (p_b >= 0xC2 && p_b <= 0xDF)
        need = 1;
    else if (p_b == 0xE0)
        need = 2, lo = 0xA0;
    else if ((p_b >= 0xE1 && p_b <= 0xEC) || p_b == 0xEE || p_b == 0xEF)
        need = 2;
    else if (p_b == 0xED)
        need = 2, hi = 0x9F;
    else if (p_b == 0xF0)
        need = 3, lo = 0x90;
    else if (p_b >= 0xF1 && p_b <= 0xF3)
        need = 3;
    else if (p_b == 0xF4)
        need = 3, hi = 0x8F;
    p_c->need = need;
    p_c->got = need > 0 ? 1 : 0;
    p_c->lo = lo;
    p_c->hi = hi;
}

int encfeed(ST_ENCCHECK *p_c, const unsigned char *p_b, size_t p_n, int p_stop1a)
{
    if (p_c->full)
        return 1;
    size_t left = ENC_WINDOW - p_c->seen;
    size_t n = p_n < left ? p_n : left;
    int ended = 0;
    for (size_t i = 0; i < n; i++) {
        unsigned char b = p_b[i];
        if (b == 0x1A && p_stop1a) {
            n = i;
            ended = 1;
            break;
        }
        if (b < 0x80) {
            p_c->need = 0;
            continue;
        }
        p_c->high++;
        if (p_c->need > 0 && b >= p_c->lo && b <= p_c->hi) {
            p_c->got++;
            p_c->lo = 0x80;
            p_c->hi = 0xBF;
            if (--p_c->need == 0)
                p_c->good += p_c->got;
            continue;
        }
        /* a byte that does not go on the sequence begins anew */
        beginseq(p_c, b);
    }
    p_c->seen += (uint32_t)n;
    if (ended || p_c->seen == ENC_WINDOW) {
        p_c->full = 1;
        return 1;
    }
    return 0;
}

int encdone(ST_ENCCHECK *p_c)
{
    if (p_c->done)
        return 0;
    p_c->done = 1;
    /* a sequence cut by the window's end is not whole inside it */
    p_c->need = 0;
    uint64_t high = p_c->high;
    uint64_t good = p_c->good;
    if (high < ENC_FEWEST)
        return 0;
    if (!g_opts.utf8 && good * 10 >= high * 9) {
        errmsg("sorvik: ", p_c->name, ": UTF-8 text in a Shift_JIS run; use -U\n", (const char *)nullptr);
    } else if (g_opts.utf8 && good * 2 < high) {
        errmsg("sorvik: ", p_c->name, ": not UTF-8 text in a -U run\n", (const char *)nullptr);
    } else {
        return 0;
    }
    __atomic_fetch_add(&g_encwrong, 1, __ATOMIC_RELAXED);
    return 1;
}
