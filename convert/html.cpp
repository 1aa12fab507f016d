/*
 * HTML mode: the marked-up converter for body text and the line filter
 * that cuts each line at region delimiters.  Tags and no-filter sections
 * are never changed; every area here is fixed and no write goes past one.
 */
#include "convert/convert.h"

#include <string.h>

/* ---- marked-up conversion ---- */

enum {
    PC_RUBYOPEN,  /* before the replacement, when ruby is on */
    PC_TIPOPEN,   /* starts the tooltip; the annotation follows */
    PC_KEYOPEN,   /* around the key inside the tooltip (title 2) */
    PC_KEYCLOSE,
    PC_TIPEND,    /* ends the tooltip's attribute */
    PC_BOLDOPEN,
    PC_BOLDCLOSE,
    PC_TIPCLOSE,
    PC_RUBYMID,   /* between the replacement and the key it replaced */
    PC_RUBYCLOSE,
};

struct ST_PIECE {
    const char *bytes;
    int len;
};

#define PIECE(s) {s, (int)sizeof s - 1}

/* The markup pieces, in the order of the PC_ names. */
static const ST_PIECE s_piece[] = {
    PIECE("<ruby><rb>"),
    PIECE("<font TITLE=\""),
    PIECE("("),
    PIECE(")"),
    PIECE("\">"),
    PIECE("<b>"),
    PIECE("</b>"),
    PIECE("</font>"),
    PIECE("</rb><rp>(</rp><rt>"),
    PIECE("</rt><rp>)</rp></ruby>"),
};

static int putpiece(unsigned char *p_out, int *p_o, int p_pc)
{
    return putout(p_out, p_o, (const unsigned char *)s_piece[p_pc].bytes, s_piece[p_pc].len);
}

int putmarked(unsigned char *p_out, int *p_o, const ST_ENTRY *p_e)
{
    int tip = g_opts.title != 0 && p_e->annot != nullptr;

    if (g_opts.ruby && putpiece(p_out, p_o, PC_RUBYOPEN) < 0)
        return -1;
    if (tip) {
        if (putpiece(p_out, p_o, PC_TIPOPEN) < 0 ||
            putout(p_out, p_o, p_e->annot, p_e->annotlen) < 0)
            return -1;
        if (g_opts.title == 2 &&
            (putpiece(p_out, p_o, PC_KEYOPEN) < 0 ||
             putout(p_out, p_o, p_e->key, p_e->keylen) < 0 ||
             putpiece(p_out, p_o, PC_KEYCLOSE) < 0))
            return -1;
        if (putpiece(p_out, p_o, PC_TIPEND) < 0)
            return -1;
    }
    if (g_opts.bold && putpiece(p_out, p_o, PC_BOLDOPEN) < 0)
        return -1;
    if (putout(p_out, p_o, p_e->repl, p_e->repllen) < 0)
        return -1;
    if (g_opts.bold && putpiece(p_out, p_o, PC_BOLDCLOSE) < 0)
        return -1;
    if (tip && putpiece(p_out, p_o, PC_TIPCLOSE) < 0)
        return -1;
    if (g_opts.ruby &&
        (putpiece(p_out, p_o, PC_RUBYMID) < 0 ||
         putout(p_out, p_o, p_e->key, p_e->keylen) < 0 ||
         putpiece(p_out, p_o, PC_RUBYCLOSE) < 0))
        return -1;
    return 0;
}

int convmarkup(unsigned char *p_out, const unsigned char *p_text, int p_len)
{
    return convtext(p_out, p_text, p_len, 1);
}

/* ---- the HTML line filter ---- */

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
 */
static const char *const s_region[] = {
    "<title",    "</title",    "*",
    "<script",   "</script",   "*",
    "<textarea", "</textarea", "*",
    "<!-",       "->",         "*",
    "<",         ">",          nullptr,
    "ALT=\"",    "\"",         "*",
    "VALUE=\"",  "\"",         "*",
    "TITLE=\"",  "\"",         "*",
    "<nofilter", "</nofilter", nullptr,
    nullptr,     nullptr,      nullptr,
};

/* rows of s_region, its end row included */
static const int REGION_ROWS = (int)(sizeof s_region / sizeof s_region[0] / 3);

static unsigned char s_line[LINE_AREA];
static unsigned char s_outarea[OUT_AREA];
static unsigned char s_seg[SEG_AREA + 1];
static_assert(SEG_AREA >= LINE_AREA - 1, "a whole read must fit in the pending segment");
static_assert(sizeof s_region / sizeof s_region[0] / 3 <= 32, "one bit per region in s_cand");

/* The filter's state for the stream being read; set afresh for each. */
static int s_nregion;
static int s_openlen[REGION_ROWS];
static int s_closelen[REGION_ROWS];
static int s_inmode[REGION_ROWS];
static int s_state[REGION_ROWS]; /* 0 closed, else the mode it was opened with */
static int s_mode;               /* mode of the last open region, 0 if none */
static int s_seglen;             /* bytes in the pending segment s_seg */
static unsigned char s_canbegin[256]; /* 1 for a byte some delimiter begins with, in either case */
static unsigned s_cand[256]; /* for a byte, the regions (one bit each) with a delimiter beginning with it */
static unsigned char s_open0[REGION_ROWS];  /* first byte of each opening, lower case */
static unsigned char s_close0[REGION_ROWS]; /* first byte of each closing, lower case */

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
 * begin a delimiter, stepping over whole characters; eight ASCII bytes
 * that begin none go in one step.
 */
static int plainrun(const unsigned char *p_line, int p_pos, int p_n)
{
    int pos = p_pos;
    for (;;) {
        while (pos + 8 <= p_n) {
            uint64_t w;
            memcpy(&w, p_line + pos, 8);
            if ((w & 0x8080808080808080ull) != 0)
                break;
            const unsigned char *t = p_line + pos;
            if ((s_canbegin[t[0]] | s_canbegin[t[1]] | s_canbegin[t[2]] | s_canbegin[t[3]] | s_canbegin[t[4]] |
                 s_canbegin[t[5]] | s_canbegin[t[6]] | s_canbegin[t[7]]) != 0)
                break;
            pos += 8;
        }
        if (pos >= p_n || s_canbegin[p_line[pos]])
            return pos < p_n ? pos : p_n;
        pos += is_sjis_lead(p_line[pos]) && pos + 1 < p_n ? 2 : 1;
    }
}

/* Whether any delimiter matches at p_text (p_n bytes left in the read). */
static int anydelim(const unsigned char *p_text, int p_n)
{
    unsigned m = s_cand[p_text[0]];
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
    for (int r = 0; r < s_nregion; r++) {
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

int filterhtml(ST_STREAM *p_s)
{
    s_nregion = 0;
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
        s_state[s_nregion] = 0;
        s_nregion++;
    }
    s_mode = MODE_BODY;

    int n;
    while ((n = readline(p_s, s_line, LINE_AREA)) > 0) {
        s_seglen = 0;
        int pos = 0;
        while (pos < n) {
            /* no delimiter can begin at these bytes: with no region
             * opening or closing, they join the segment in one piece */
            if (!s_canbegin[s_line[pos]]) {
                int start = pos;
                pos = plainrun(s_line, pos, n);
                memcpy(s_seg + s_seglen, s_line + start, (size_t)(pos - start));
                s_seglen += pos - start;
                continue;
            }
            int before = s_mode;
            int adv = 0;
            /* a lead byte is half of a character, never a delimiter's start;
             * its mode stays what it was */
            int lead = is_sjis_lead(s_line[pos]);
            /* where no delimiter matches, no region changes: the states
             * and the mode stay as they are */
            if (!lead && anydelim(s_line + pos, n - pos))
                adv = matchregions(s_line + pos, n - pos);
            if (adv > 0) {
                if (flushseg(before) < 0 || writeout(s_line + pos, (size_t)adv) < 0)
                    return -1;
                pos += adv;
                continue;
            }
            /* a lead byte ending the read goes alone */
            int k = lead && pos + 1 < n ? 2 : 1;
            memcpy(s_seg + s_seglen, s_line + pos, (size_t)k);
            s_seglen += k;
            pos += k;
        }
        if (flushseg(s_mode) < 0)
            return -1;
    }
    return 0;
}
