/*
 * HTML mode: the line filter that cuts each line at region delimiters
 * and sends each segment to the converter its region asks for.  Tags and
 * no-filter sections are never changed; every area here is fixed and no
 * write goes past one.
 */
#include "convert/local.h"

#include <string.h>

enum {
    MODE_BODY = 0,     /* convmarkup */
    MODE_PROTECT = 1,  /* convplain */
    MODE_VERBATIM = 2, /* the bytes unchanged */
    SEG_AREA = 16384,  /* pending text: a whole read, before its NUL */
};

/*
 * The regions as triples: opening, closing, marker ("*" for protected
 * text inside, null for verbatim).  The order decides the mode when
 * several are open: the last open one wins.  A null opening ends it.
 * Style sheets are protected so that no markup lands in them.  The last
 * row, a page's own ruby, is only there with furigana ruby (-R), which
 * would otherwise annotate it a second time.
 */
static const char *const s_region[] = {
    "<title",    "</title",    "*",
    "<script",   "</script",   "*",
    "<textarea", "</textarea", "*",
    "<style",    "</style",    "*",
    "<!-",       "->",         "*",
    "<",         ">",          nullptr,
    "ALT=\"",    "\"",         "*",
    "VALUE=\"",  "\"",         "*",
    "TITLE=\"",  "\"",         "*",
    "<nofilter", "</nofilter", nullptr,
    "<ruby",     "</ruby",     nullptr,
    nullptr,     nullptr,      nullptr,
};

/* rows of s_region, its end row included */
static const int REGION_ROWS = (int)(sizeof s_region / sizeof s_region[0] / 3);

static unsigned char s_line[LINE_AREA];
static unsigned char s_outarea[OUT_AREA];
static unsigned char s_seg[SEG_AREA + 1];
static_assert(SEG_AREA >= LINE_AREA - 1, "a whole read must fit in the pending segment");
static_assert(sizeof s_region / sizeof s_region[0] / 3 <= 32, "one bit per region in s_cand");

/* Tables derived from s_region, made once by maketables. */
static int s_nregion; /* rows of s_region before its end row */
static int s_openlen[REGION_ROWS];
static int s_closelen[REGION_ROWS];
static int s_inmode[REGION_ROWS];
static unsigned char s_canbegin[256]; /* 1 for a byte some delimiter begins with, in either case */
static unsigned char s_nobegin[256];  /* 1 for a byte no delimiter begins with */
static unsigned s_cand[256]; /* for a byte, the regions (one bit each) with a delimiter beginning with it */
static unsigned char s_open0[REGION_ROWS];  /* first byte of each opening, lower case */
static unsigned char s_close0[REGION_ROWS]; /* first byte of each closing, lower case */

/* The filter's state for the stream being read; set afresh for each. */
static int s_nlive;              /* rows in use: all, or all but the ruby row */
static unsigned s_live;          /* the rows in use, one bit each */
static int s_state[REGION_ROWS]; /* 0 closed, else the mode it was opened with */
static int s_mode;               /* mode of the last open region, 0 if none */
static int s_seglen;             /* bytes in the pending segment s_seg */

static unsigned char lower(unsigned char p_c)
{
    return p_c >= 'A' && p_c <= 'Z' ? (unsigned char)(p_c - 'A' + 'a') : p_c;
}

/*
 * Whether the p_n bytes at p_text begin with the delimiter p_delim of
 * p_dlen bytes, letters compared without case.  Text shorter than the
 * delimiter never matches.
 */
static int atdelim(const unsigned char *p_text, int p_n, const char *p_delim, int p_dlen)
{
    if (p_n < p_dlen)
        return 0;
    for (int i = 0; i < p_dlen; i++) {
        if (lower(p_text[i]) != lower((unsigned char)p_delim[i]))
            return 0;
    }
    return 1;
}

/* Writes out the pending segment in p_mode and empties it.  0, or -1
 * after the "write" message. */
static int flushseg(int p_mode)
{
    int n = s_seglen;
    if (n == 0)
        return 0;
    s_seglen = 0;
    s_seg[n] = 0;
    if (p_mode == MODE_VERBATIM)
        return writeout(s_seg, (size_t)n);
    int o = p_mode == MODE_BODY ? convmarkup(s_outarea, s_seg, n)
                                : convplain(s_outarea, s_seg, n);
    if (o < 0)
        return -1;
    return writeout(s_outarea, (size_t)o);
}

/*
 * plainrun: the first position from p_pos on (or p_n) whose byte may
 * begin a delimiter, stepping over whole characters (UTF-8 ones when
 * p_utf8, a constant at each call, is 1); eight ASCII bytes that begin
 * none go in one step.
 */
static inline int plainrun(const unsigned char *p_line, int p_pos, int p_n, int p_utf8)
{
    int pos = p_pos;
    for (;;) {
        pos = asciistride(s_nobegin, p_line, pos, p_n);
        if (pos >= p_n || s_canbegin[p_line[pos]])
            return pos < p_n ? pos : p_n;
        pos += charlenin(p_utf8, p_line + pos, p_n - pos);
    }
}

/* Whether any delimiter matches at p_text (p_n bytes left in the read). */
static int anydelim(const unsigned char *p_text, int p_n)
{
    unsigned m = s_cand[p_text[0]] & s_live;
    for (int r = 0; m != 0; r++, m >>= 1) {
        if ((m & 1) != 0 && (atdelim(p_text, p_n, s_region[3 * r], s_openlen[r]) ||
                             atdelim(p_text, p_n, s_region[3 * r + 1], s_closelen[r])))
            return 1;
    }
    return 0;
}

/*
 * Tests every region's delimiters at p_text (p_n bytes left in the read),
 * updates the region states and the current mode, and returns the bytes
 * the delimiters take: 1 when any closing matched, else the length of
 * the first opening that matched, 0 when none did.
 */
static int matchregions(const unsigned char *p_text, int p_n)
{
    int adv = 0;
    s_mode = MODE_BODY;
    unsigned char c = lower(p_text[0]);
    for (int r = 0; r < s_nlive; r++) {
        const char *const *t = &s_region[3 * r];
        if (c == s_open0[r] && atdelim(p_text, p_n, t[0], s_openlen[r])) {
            s_state[r] = s_inmode[r];
            s_mode = s_inmode[r];
            if (adv == 0)
                adv = s_openlen[r];
        } else if (c == s_close0[r] && atdelim(p_text, p_n, t[1], s_closelen[r])) {
            /* only the first byte goes; the rest is scanned again */
            s_state[r] = 0;
            adv = 1;
        } else if (s_state[r] != 0) {
            s_mode = s_state[r];
        }
    }
    return adv;
}

/* Derives the lengths, first bytes and candidate sets of the
 * delimiters from s_region; they never change. */
static void maketables(void)
{
    for (const char *const *t = s_region; t[0] != nullptr; t += 3) {
        for (int k = 0; k < 2; k++) {
            unsigned char c = (unsigned char)t[k][0];
            s_canbegin[c] = 1;
            s_cand[c] |= 1u << s_nregion;
            unsigned char o = c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
            s_canbegin[o] = 1;
            s_cand[o] |= 1u << s_nregion;
        }
        s_open0[s_nregion] = lower((unsigned char)t[0][0]);
        s_close0[s_nregion] = lower((unsigned char)t[1][0]);
        s_openlen[s_nregion] = (int)strlen(t[0]);
        s_closelen[s_nregion] = (int)strlen(t[1]);
        s_inmode[s_nregion] = t[2] != nullptr ? MODE_PROTECT : MODE_VERBATIM;
        s_nregion++;
    }
    for (int c = 0; c < 256; c++)
        s_nobegin[c] = !s_canbegin[c];
}

int filterhtml(ST_STREAM *p_s)
{
    if (s_nregion == 0)
        maketables();
    s_nlive = g_opts.ruby == 2 ? s_nregion : s_nregion - 1;
    s_live = (1u << s_nlive) - 1;
    memset(s_state, 0, sizeof s_state);
    s_mode = MODE_BODY;

    int utf8 = g_opts.utf8;
    int n;
    while ((n = readline(p_s, s_line, LINE_AREA)) > 0) {
        s_seglen = 0;
        int pos = 0;
        while (pos < n) {
            /* no delimiter can begin at these bytes: with no region
             * opening or closing, they join the segment in one piece */
            if (!s_canbegin[s_line[pos]]) {
                int start = pos;
                pos = utf8 ? plainrun(s_line, pos, n, 1) : plainrun(s_line, pos, n, 0);
                memcpy(s_seg + s_seglen, s_line + start, (size_t)(pos - start));
                s_seglen += pos - start;
                continue;
            }
            int before = s_mode;
            int adv = 0;
            /* a lead byte is part of a longer character, never a
             * delimiter's start; its mode stays what it was */
            int k = charlenin(utf8, s_line + pos, n - pos);
            /* where no delimiter matches, no region changes: the states
             * and the mode stay as they are */
            if (k == 1 && anydelim(s_line + pos, n - pos))
                adv = matchregions(s_line + pos, n - pos);
            if (adv > 0) {
                if (flushseg(before) < 0 || writeout(s_line + pos, (size_t)adv) < 0)
                    return -1;
                pos += adv;
                continue;
            }
            memcpy(s_seg + s_seglen, s_line + pos, (size_t)k);
            s_seglen += k;
            pos += k;
        }
        if (flushseg(s_mode) < 0)
            return -1;
    }
    return 0;
}
