/*
 * HTML mode: the line filter that cuts each line at region delimiters
 * and sends each segment to the converter its region asks for.  Tags and
 * no-filter sections are never changed; every area here is fixed and no
 * write goes past one.
 */
#include "convert/html.h"
#include "convert/conv.h"
#include "convert/convert.h"
#include "convert/put.h"

#include <assert.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

enum {
    /* a segment record takes the mode as its own: the two converted
     * modes are the segments' */
    MODE_BODY = SEG_BODY,       /* convmarkup */
    MODE_PROTECT = SEG_PROTECT, /* convplain */
    MODE_VERBATIM = SEG_END + 1, /* the bytes unchanged */
    DELIM_MAX = 16,    /* bytes of a delimiter at most: two words compare it */
    DELIM_HEAD = 4,    /* bytes of each delimiter its byte tables test */
    PROBE_SINGLES = 3, /* single-byte probes the sixteen-byte scan takes at most: the three of the regions */
    PROBE_PAIRS = 4,   /* byte-pair probes the sixteen-byte scan takes at most */
};

/*
 * The regions as triples: opening, closing, marker ("*" for protected
 * text inside, null for verbatim).  The order decides the mode when
 * several are open: the last open one wins.  A null opening ends it.
 * Delimiters are ASCII text.  Style sheets are protected so that no
 * markup lands in them.
 *
 * The last FURIGANA_ROWS rows are there only with furigana ruby (-R): a
 * page's own ruby, which would otherwise be annotated a second time, then
 * text where a reading does harm: code and its input and output, whose
 * copy would take the readings along; a form's options, whose ruby a
 * parser drops, showing the readings as text; drawings and formulas.
 * With -R the protected rows are verbatim too: furigana only adds, and a
 * title, a script or a value a form sends keeps its kanji.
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
    "<pre",      "</pre",      nullptr,
    "<code",     "</code",     nullptr,
    "<kbd",      "</kbd",      nullptr,
    "<samp",     "</samp",     nullptr,
    "<select",   "</select",   nullptr,
    "<svg",      "</svg",      nullptr,
    "<math",     "</math",     nullptr,
    nullptr,     nullptr,      nullptr,
};

enum { FURIGANA_ROWS = 8 }; /* the rows from "<ruby" on */

/* rows of s_region, its end row included */
static const int REGION_ROWS = (int)(sizeof s_region / sizeof s_region[0] / 3);
static_assert(REGION_ROWS <= 32, "one bit per region in the region sets");

/* A delimiter as two words: the text's first sixteen bytes, each letter
 * position or-ed with 0x20, equal want wherever mask is set. */
struct ST_DELIM {
    uint64_t want[2]; /* the delimiter, letters in lower case, zero past its end */
    uint64_t fold[2]; /* 0x20 at each letter */
    uint64_t mask[2]; /* 0xFF at each of its bytes */
    int len;
};

static_assert(HTML_PAD >= DELIM_MAX + 1, "a read's pad takes the scan's loads");
static_assert((int)HTML_PAD <= (int)FILTER_PAD, "the filters' line area takes the scan's loads");

static ST_SEG s_seg[SEG_READ_MAX]; /* the line's segments */

/* Tables derived from the rows of s_region in use, by maketables at the
 * first stream (and again only if the rows in use change). */
static int s_madefor = -1; /* 1: the tables are furigana ruby's, 0: the others', -1: not made */
static int s_nregion;       /* rows in use: all with furigana ruby, else all but its FURIGANA_ROWS */
/* the delimiters by their bit in the delimiter sets: region r's opening
 * is bit r, its closing bit 32 + r */
static ST_DELIM s_delim[64];
/* The tables the scan reads at every delimiter, in one record: one
 * register reaches them all. */
struct ST_SCANTAB {
    /* for a byte, the delimiters (one bit each, as s_delim) that may have
     * it at position k of the DELIM_HEAD bytes (head[k]; one that ends
     * before may have anything there), in either case: a delimiter of at
     * most DELIM_HEAD bytes is at the text where all four sets have it */
    uint64_t head[DELIM_HEAD][256];
    uint64_t islong; /* the delimiters longer than DELIM_HEAD bytes */
    /* for a byte no opening begins with, the regions whose closings may
     * begin with it (none for a byte no delimiter begins with); ~0 for
     * the others: see scanhtml */
    unsigned closes[256];
    /* the mode of the last open region: of region r at r + 1, MODE_BODY
     * at 0 for none */
    int modeat[REGION_ROWS + 1];
    unsigned char openlen[32]; /* the length of region r's opening */
};
static ST_SCANTAB s_tab;
static unsigned char s_nobegin[256]; /* 1 for a byte no delimiter begins with */
/*
 * The sixteen-byte scan's probes, a byte pair for each delimiter: its
 * first two bytes or-ed with 0x20, which makes a letter's two cases one
 * (and lets a few control bytes through, which the exact test turns
 * away).  A delimiter of one byte has a probe of that byte alone, which
 * takes in the pairs beginning with it.
 */
static int s_nsingle;
static int s_npair;
#if defined(__SSE2__)
/* each the byte in all sixteen lanes, those past the probes 0, which no
 * byte or-ed with 0x20 equals: the scan takes them all, with no count */
static __m128i s_single[PROBE_SINGLES];
static __m128i s_pair[PROBE_PAIRS][2]; /* first and second byte so */
#endif

/* The one-thread filter's state for the stream being read; set afresh
 * for each. */
static unsigned s_isopen; /* the open regions, one bit each */

static unsigned char lower(unsigned char p_c)
{
    return p_c >= 'A' && p_c <= 'Z' ? (unsigned char)(p_c - 'A' + 'a') : p_c;
}

static unsigned char upper(unsigned char p_c)
{
    return p_c >= 'a' && p_c <= 'z' ? (unsigned char)(p_c - 'a' + 'A') : p_c;
}

/* Fills *p_d for the delimiter p_text. */
static void makedelim(ST_DELIM *p_d, const char *p_text)
{
    unsigned char want[DELIM_MAX] = {0};
    unsigned char fold[DELIM_MAX] = {0};
    unsigned char mask[DELIM_MAX] = {0};
    int len = (int)strlen(p_text);
    assert(len > 0 && len <= DELIM_MAX);
    for (int i = 0; i < len; i++) {
        unsigned char c = (unsigned char)p_text[i];
        assert(c < 0x80);
        want[i] = lower(c);
        fold[i] = lower(c) != upper(c) ? 0x20 : 0;
        mask[i] = 0xFF;
    }
    memcpy(p_d->want, want, sizeof want);
    memcpy(p_d->fold, fold, sizeof fold);
    memcpy(p_d->mask, mask, sizeof mask);
    p_d->len = len;
}

/* Adds the delimiter p_text, bit p_d of the delimiter sets, to the byte
 * tables of its first DELIM_HEAD bytes, in either case. */
static void markdelim(const char *p_text, int p_d)
{
    uint64_t bit = (uint64_t)1 << p_d;
    int ended = 0;
    for (int k = 0; k < DELIM_HEAD; k++) {
        unsigned char ck = ended ? 0 : (unsigned char)p_text[k];
        ended = ck == 0;
        for (int c = 0; c < 256; c++) {
            if (ended || lower((unsigned char)c) == lower(ck))
                s_tab.head[k][c] |= bit;
        }
    }
    if (!ended && p_text[DELIM_HEAD] != 0)
        s_tab.islong |= bit;
}

/* Makes the scan's probes from the first two bytes, or-ed with 0x20, of
 * p_n delimiters (p_first; a second byte of 0 for a delimiter of one). */
static void makeprobes(const unsigned char (*p_first)[2], int p_n)
{
    unsigned char single[2 * REGION_ROWS];
    unsigned char pair[2 * REGION_ROWS][2];
    int ns = 0;
    int np = 0;
    for (int i = 0; i < p_n; i++) {
        if (p_first[i][1] == 0 && memchr(single, p_first[i][0], (size_t)ns) == nullptr)
            single[ns++] = p_first[i][0];
    }
    for (int i = 0; i < p_n; i++) {
        if (p_first[i][1] == 0 || memchr(single, p_first[i][0], (size_t)ns) != nullptr)
            continue;
        int k = 0;
        while (k < np && memcmp(pair[k], p_first[i], 2) != 0)
            k++;
        if (k == np)
            memcpy(pair[np++], p_first[i], 2);
    }
    s_nsingle = ns;
    s_npair = np;
#if defined(__SSE2__)
    for (int i = 0; i < PROBE_SINGLES; i++)
        s_single[i] = _mm_set1_epi8(i < ns ? (char)single[i] : 0);
    for (int i = 0; i < PROBE_PAIRS; i++) {
        s_pair[i][0] = _mm_set1_epi8(i < np ? (char)pair[i][0] : 0);
        s_pair[i][1] = _mm_set1_epi8(i < np ? (char)pair[i][1] : 0);
    }
#endif
}

/* Derives the delimiters' words, the candidate sets and the scan's
 * probes from the rows of s_region in use with furigana ruby (p_furigana
 * 1) or without it. */
static void maketables(int p_furigana)
{
    unsigned char first[2 * REGION_ROWS][2];
    int nfirst = 0;
    int rows = p_furigana ? REGION_ROWS - 1 : REGION_ROWS - 1 - FURIGANA_ROWS;
    assert(strcmp(s_region[3 * (REGION_ROWS - 1 - FURIGANA_ROWS)], "<ruby") == 0);
    memset(&s_tab, 0, sizeof s_tab);
    s_tab.modeat[0] = MODE_BODY;
    s_nregion = 0;
    for (const char *const *t = s_region; s_nregion < rows; t += 3) {
        for (int k = 0; k < 2; k++) {
            makedelim(&s_delim[32 * k + s_nregion], t[k]);
            if (k == 0)
                s_tab.openlen[s_nregion] = (unsigned char)strlen(t[k]);
            markdelim(t[k], 32 * k + s_nregion);
            first[nfirst][0] = (unsigned char)(t[k][0] | 0x20);
            first[nfirst][1] = t[k][1] != 0 ? (unsigned char)(t[k][1] | 0x20) : 0;
            nfirst++;
        }
        s_tab.modeat[s_nregion + 1] = t[2] != nullptr && !p_furigana ? MODE_PROTECT : MODE_VERBATIM;
        s_nregion++;
    }
    makeprobes(first, nfirst);
    for (int c = 0; c < 256; c++) {
        s_nobegin[c] = s_tab.head[0][c] == 0;
        s_tab.closes[c] = (uint32_t)s_tab.head[0][c] != 0 ? ~0u : (unsigned)(s_tab.head[0][c] >> 32);
    }
    s_madefor = p_furigana;
}

/* Whether the words p_a, p_b (the text's next sixteen bytes) begin with
 * the delimiter p_d, letters without case: 1 or 0.  The read's NUL ends
 * the text, and no delimiter byte, nor a letter's with bit 5 set, is 0 or
 * 0x20: a delimiter longer than what is left never matches. */
static unsigned atdelim(uint64_t p_a, uint64_t p_b, const ST_DELIM *p_d)
{
    return ((((p_a | p_d->fold[0]) ^ p_d->want[0]) & p_d->mask[0]) |
            (((p_b | p_d->fold[1]) ^ p_d->want[1]) & p_d->mask[1])) == 0;
}

/*
 * The delimiters at p_text, an ASCII byte beginning a character in a
 * read that ends with a NUL, as a delimiter set (s_delim's bits); the
 * line area holds sixteen bytes from there on.  The byte tables tell the
 * delimiters there of at most DELIM_HEAD bytes; only a longer one they
 * allow is compared whole.
 */
static uint64_t matchregions(const unsigned char *p_text)
{
    static_assert(DELIM_HEAD == 4, "a table for each byte tested");
    uint64_t m = s_tab.head[0][p_text[0]] & s_tab.head[1][p_text[1]] & s_tab.head[2][p_text[2]] &
                 s_tab.head[3][p_text[3]];
    uint64_t l = m & s_tab.islong;
    if (l != 0) {
        uint64_t a;
        uint64_t b;
        memcpy(&a, p_text, 8);
        memcpy(&b, p_text + 8, 8);
        for (; l != 0; l &= l - 1) {
            int d = __builtin_ctzll(l);
            m &= ~((uint64_t)(atdelim(a, b, &s_delim[d]) ^ 1) << d);
        }
    }
    return m;
}

/* The mode of the last open region of p_isopen, MODE_BODY if none. */
static int modeof(unsigned p_isopen)
{
    /* with no branch: the open regions follow no pattern */
    return s_tab.modeat[__builtin_clz(p_isopen << 1 | 1) ^ 31];
}

/*
 * candmask: the bytes of the sixteen at p_at (the line area holds one
 * more after them) that may begin a delimiter, one bit each from the low
 * one: ASCII bytes whose region set is not empty, whether a character
 * begins there or not.  With the probes in vector registers, a byte is
 * taken only when the byte after it may follow it; else byte by byte.
 * *p_lead gets the sixteen's Shift_JIS lead bytes the same way when
 * p_sjis is 1, else 0.
 */
static unsigned candmask(const unsigned char *p_at, int p_sjis, unsigned *p_lead)
{
#if defined(__SSE2__)
    if (s_nsingle <= PROBE_SINGLES && s_npair <= PROBE_PAIRS) {
        const __m128i bit5 = _mm_set1_epi8(0x20);
        __m128i raw = _mm_loadu_si128((const __m128i *)p_at);
        __m128i x0 = _mm_or_si128(raw, bit5);
        __m128i x1 = _mm_or_si128(_mm_loadu_si128((const __m128i *)(p_at + 1)), bit5);
        /* a byte of 0x80 or more stays one with bit 5 set: no probe takes it */
        __m128i hit = _mm_setzero_si128();
        for (int i = 0; i < PROBE_SINGLES; i++)
            hit = _mm_or_si128(hit, _mm_cmpeq_epi8(x0, s_single[i]));
        for (int i = 0; i < PROBE_PAIRS; i++)
            hit = _mm_or_si128(hit, _mm_and_si128(_mm_cmpeq_epi8(x0, s_pair[i][0]),
                                                  _mm_cmpeq_epi8(x1, s_pair[i][1])));
        *p_lead = 0;
        if (p_sjis) {
            /* 0x81-0x9F and 0xE0-0xFC, less 0x80 each: 0x01-0x1F and
             * 0x60-0x7C, compared as signed bytes */
            __m128i t = _mm_xor_si128(raw, _mm_set1_epi8((char)0x80));
            __m128i lo = _mm_and_si128(_mm_cmpgt_epi8(t, _mm_setzero_si128()),
                                       _mm_cmpgt_epi8(_mm_set1_epi8(0x20), t));
            __m128i hi = _mm_and_si128(_mm_cmpgt_epi8(t, _mm_set1_epi8(0x5F)),
                                       _mm_cmpgt_epi8(_mm_set1_epi8(0x7D), t));
            *p_lead = (unsigned)_mm_movemask_epi8(_mm_or_si128(lo, hi));
        }
        return (unsigned)_mm_movemask_epi8(hit);
    }
#endif
    unsigned m = 0;
    unsigned lead = 0;
    for (int i = 0; i < 16; i++) {
        m |= (unsigned)(s_nobegin[p_at[i]] == 0) << i;
        lead |= (unsigned)(p_sjis && is_sjis_lead(p_at[i])) << i;
    }
    *p_lead = lead;
    return m;
}

/*
 * Whether a character begins at p_at, an ASCII byte, a character
 * beginning at p_from <= p_at, in a Shift_JIS run.  A lead byte takes the
 * byte after it along whatever it is, and a byte after one that is no
 * lead byte begins a character; so it is the number of lead bytes right
 * before p_at (back to p_from at most) that tells: p_at begins one when
 * they are even.
 */
static int charstart(const unsigned char *p_line, int p_from, int p_at)
{
    int i = p_at;
    while (i > p_from && is_sjis_lead(p_line[i - 1]))
        i--;
    return ((p_at - i) & 1) == 0;
}

int scanhtml(unsigned *p_isopen, const unsigned char *p_line, int p_n, ST_SEG *p_seg)
{
    int sjis = !g_opts.utf8;
    unsigned isopen = *p_isopen;
    int mode = modeof(isopen);
    /* in verbatim text, a byte that begins only closings of regions all
     * closed does nothing: no region changes, and the cut it would make
     * between two verbatim segments is not seen (most are the quotes
     * inside a tag).  Such a byte is passed over where s_tab.closes[byte] &
     * quiet is 0: quiet is the open regions in verbatim text, all of them
     * else. */
    unsigned quiet = mode == MODE_VERBATIM ? isopen : ~0u;
    ST_SEG *g = p_seg;
    int pos = 0;  /* where a character begins */
    int seg = 0;  /* where the pending segment begins */
    unsigned lastlead = 0; /* 1 when the byte before the sixteen is a lead byte */
    /* sixteen bytes at a time, then each candidate in them from pos on:
     * delimiters are ASCII text, so only a byte that may begin one, and
     * begins a character, is tried */
    for (int base = 0; base < p_n; base += 16) {
        unsigned lead;
        unsigned m = candmask(p_line + base, sjis, &lead);
        if (p_n - base < 16)
            m &= (1u << (p_n - base)) - 1;
        if (pos > base)
            m &= pos - base >= 16 ? 0 : ~0u << (pos - base);
        /* a byte after one that is no lead byte begins a character,
         * whatever came before: only the others need the count of
         * charstart, from pos, where a character begins (none in a UTF-8
         * run, where every ASCII byte begins one); a trail byte is no
         * candidate */
        for (unsigned t = m & (lead << 1 | lastlead); t != 0; t &= t - 1)
            if (!charstart(p_line, pos, base + __builtin_ctz(t)))
                m &= ~(t & -t);
        lastlead = lead >> 15;
        while (m != 0) {
            int at = base + __builtin_ctz(m);
            m &= m - 1;
            if ((s_tab.closes[p_line[at]] & quiet) == 0) {
                pos = at + 1;
                continue;
            }
            uint64_t d = matchregions(p_line + at);
            /* a closing counts only where its region's opening did not match */
            unsigned opened = (unsigned)d;
            unsigned closed = (unsigned)(d >> 32) & ~opened;
            if ((opened | closed) == 0) {
                pos = at + 1;
                continue;
            }
            isopen = (isopen | opened) & ~closed;
            /* the delimiter goes out with the other unchanged bytes; the
             * record is written in any case, with no branch: one not
             * counted (verbatim, or empty) is the place of the next */
            g->from = seg;
            g->to = at;
            g->mode = mode;
            g += mode != MODE_VERBATIM && seg != at;
            mode = modeof(isopen);
            quiet = mode == MODE_VERBATIM ? isopen : ~0u;
            /* the bytes the delimiters take: 1 when any closing matched,
             * else the length of the first opening that matched, whose
             * candidates are passed over */
            if (closed != 0) {
                pos = at + 1;
            } else {
                pos = at + s_tab.openlen[__builtin_ctz(opened)];
                m &= pos - base >= 16 ? 0 : ~0u << (pos - base);
            }
            seg = pos;
        }
    }
    g->from = seg;
    g->to = p_n;
    g->mode = mode;
    g += mode != MODE_VERBATIM && seg != p_n;
    *p_isopen = isopen;
    g->from = p_n;
    g->to = p_n;
    g->mode = SEG_END;
    return (int)(g - p_seg) + 1;
}

/* Whether the p_n bytes at p_text are their own conversion as the
 * dictionary p_d's changes table says: ASCII bytes alone, none of which
 * begins a key of ASCII bytes alone.  Most segments of a page are so (the
 * white space between two tags, words in Latin letters). */
static int staysasis(const ST_DICT *p_d, const unsigned char *p_text, int p_n)
{
    const unsigned char *changes = p_d->changes;
    int i = 0;
    /* where no ASCII byte changes (most dictionaries), eight bytes at a
     * time: only their top bits need a look */
    if (p_d->asciistays) {
        for (; i + 8 <= p_n; i += 8) {
            uint64_t w;
            memcpy(&w, p_text + i, 8);
            if ((w & 0x8080808080808080ull) != 0)
                return 0;
        }
    }
    while (i < p_n && changes[p_text[i]] == 0)
        i++;
    return i == p_n;
}

int puthtml(unsigned char *p_area, unsigned char *p_line, int p_n, const ST_SEG *p_seg, ST_HOLES *p_h)
{
    /* the bytes that go out unchanged between two segments, tags,
     * delimiters, verbatim text and segments that stay as they are alike,
     * join the converted ones in the area, which goes out once at the
     * read's end (or, full, on the way) */
    const ST_DICT *d = g_active;
    int o = 0;
    int done = 0;
    for (const ST_SEG *g = p_seg; g->mode != SEG_END; g++) {
        if (staysasis(d, p_line + g->from, g->to - g->from))
            continue;
        if (g->from > done && putout(p_area, &o, p_line + done, g->from - done) < 0)
            return -1;
        unsigned char after = p_line[g->to];
        p_line[g->to] = 0;
        o = convafter(p_area, o, p_line + g->from, g->to - g->from, g->mode == SEG_BODY, p_h);
        p_line[g->to] = after;
        if (o < 0)
            return -1;
        done = g->to;
    }
    if (done < p_n && putout(p_area, &o, p_line + done, p_n - done) < 0)
        return -1;
    if (p_h != nullptr)
        return spillout(p_h, p_area, &o, nullptr, 0);
    return writeout(p_area, (size_t)o);
}

void beginhtml(void)
{
    /* the tables are made again only when the ruby setting's kind changes */
    int furigana = g_opts.ruby == 2;
    if (s_madefor != furigana)
        maketables(furigana);
    s_isopen = 0;
    beginmarkup();
}

int filterhtml(ST_STREAM *p_s)
{
    beginhtml();
    int pause = 0;
    int n;
    int r = 0;
    unsigned char *t;
    while (r == 0 && (n = readnext(p_s, &t, &pause)) > 0) {
        /* the read in the filters' line area, whose pad takes the scan's
         * sixteen-byte loads after any of its bytes: a span of lines is
         * copied there from the stream's buffer, which has none */
        if (t != g_filterline)
            memcpy(g_filterline, t, (size_t)n + 1);
        scanhtml(&s_isopen, g_filterline, n, s_seg);
        r = puthtml(g_filterout, g_filterline, n, s_seg, nullptr);
    }
    endmarkup();
    return r;
}
